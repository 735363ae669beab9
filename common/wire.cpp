// Records exchanged between Velkan and VelkanR: building and recognising them.
#include "wire.h"

#include <string.h>

static void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

static uint16_t GetU16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

size_t BuildHelloRecord(uint8_t* out, size_t capacity, uint8_t flags, int16_t width,
                        int16_t height, const char* name, const char* password) {
  size_t nameLen = strlen(name);
  size_t passwordLen = strlen(password);
  if (nameLen > HELLO_FIELD_MAX || passwordLen > HELLO_FIELD_MAX) return 0;
  if (memchr(name, '\t', nameLen) || memchr(name, ETX, nameLen)) return 0;
  if (memchr(password, ETX, passwordLen)) return 0;
  size_t length = 8 + nameLen + passwordLen;
  if (length > capacity) return 0;
  out[0] = static_cast<uint8_t>(flags | HELLO_MARK);
  out[1] = 0;
  PutU16(out + 2, static_cast<uint16_t>(width));
  PutU16(out + 4, static_cast<uint16_t>(height));
  memcpy(out + 6, name, nameLen);
  out[6 + nameLen] = '\t';
  memcpy(out + 7 + nameLen, password, passwordLen);
  out[7 + nameLen + passwordLen] = ETX;
  return length;
}

size_t BuildAcceptReply(uint8_t* out, size_t capacity, uint16_t version, uint16_t platform) {
  if (capacity < REPLY_RECORD_LEN) return 0;
  out[0] = ACK;
  PutU16(out + 1, version);
  PutU16(out + 3, platform);
  return REPLY_RECORD_LEN;
}

size_t BuildRefuseReply(uint8_t* out, size_t capacity, char reason0, char reason1) {
  if (capacity < REPLY_RECORD_LEN) return 0;
  out[0] = NAK;
  out[1] = static_cast<uint8_t>(reason0);
  out[2] = static_cast<uint8_t>(reason1);
  out[3] = 0;
  out[4] = 0;
  return REPLY_RECORD_LEN;
}

size_t BuildPositionRecord(uint8_t* out, size_t capacity, int16_t x, int16_t y) {
  if (capacity < POSITION_RECORD_LEN) return 0;
  out[0] = 0x01;
  PutU16(out + 1, static_cast<uint16_t>(x));
  PutU16(out + 3, static_cast<uint16_t>(y));
  return POSITION_RECORD_LEN;
}

size_t BuildKeyRecord(uint8_t* out, size_t capacity, bool up, bool extended, uint8_t vk,
                      uint8_t scan) {
  if (capacity < KEY_RECORD_LEN) return 0;
  out[0] = static_cast<uint8_t>(KEY_BASE | (extended ? KEY_EXTENDED : 0) | (up ? KEY_UP : 0));
  out[1] = vk;
  out[2] = scan;
  return KEY_RECORD_LEN;
}

size_t BuildMouseRecord(uint8_t* out, size_t capacity, uint8_t code, uint32_t param) {
  if (capacity < MOUSE_RECORD_LEN) return 0;
  out[0] = static_cast<uint8_t>(0x80 | (code & 0x0F));
  PutU16(out + 1, static_cast<uint16_t>(param & 0xFFFF));
  PutU16(out + 3, static_cast<uint16_t>(param >> 16));
  return MOUSE_RECORD_LEN;
}

size_t BuildByeRecord(uint8_t* out, size_t capacity) {
  if (capacity < BYE_RECORD_LEN) return 0;
  memset(out, 0, BYE_RECORD_LEN);
  return BYE_RECORD_LEN;
}

// Copies data[from, to) as text into a field of HELLO_FIELD_MAX bytes and a NUL.
static bool TakeField(char* field, uint16_t* fieldLength, const uint8_t* data, int from, int to) {
  int length = to - from;
  if (length < 0 || length > HELLO_FIELD_MAX) return false;
  memcpy(field, data + from, static_cast<size_t>(length));
  field[length] = '\0';
  *fieldLength = static_cast<uint16_t>(length);
  return true;
}

int RecogniseTcpRecord(const uint8_t* data, int length, HelloRecord* hello,
                       PositionRecord* position) {
  if (length <= 0 || length > TCP_READ_MAX) return TCP_IGNORED;
  if (length == POSITION_RECORD_LEN) {
    if (data[0] != 0x01) return TCP_IGNORED;
    position->x = static_cast<int16_t>(GetU16(data + 1));
    position->y = static_cast<int16_t>(GetU16(data + 3));
    return TCP_POSITION;
  }
  if (length < 7 || !(data[0] & HELLO_MARK) || data[length - 1] != ETX) return TCP_IGNORED;
  // The name runs from offset 6 to the first TAB, the password from there to the
  // first ETX; the closing ETX bounds both searches.
  int tab = -1;
  for (int i = 6; i < length - 1; ++i) {
    if (data[i] == '\t') {
      tab = i;
      break;
    }
  }
  if (tab < 0) return TCP_IGNORED;
  int etx = tab + 1;
  while (data[etx] != ETX) ++etx;
  if (!TakeField(hello->name, &hello->nameLength, data, 6, tab)) return TCP_IGNORED;
  if (!TakeField(hello->password, &hello->passwordLength, data, tab + 1, etx)) return TCP_IGNORED;
  hello->flags = data[0];
  hello->width = static_cast<int16_t>(GetU16(data + 2));
  hello->height = static_cast<int16_t>(GetU16(data + 4));
  return TCP_HELLO;
}

int RecogniseReply(const uint8_t* data, int length, ReplyRecord* reply) {
  if (length != REPLY_RECORD_LEN) return REPLY_IGNORED;
  if (data[0] == NAK) {
    return (data[1] == 'P' && data[2] == 'W') ? REPLY_REFUSED_PASSWORD : REPLY_REFUSED;
  }
  if (data[0] != ACK) return REPLY_IGNORED;
  reply->version = GetU16(data + 1);
  reply->platform = static_cast<int16_t>(GetU16(data + 3));
  return REPLY_ACCEPTED;
}

int RecogniseUdpRecord(const uint8_t* data, int length, InputRecord* record) {
  if (length < 3 || length > UDP_READ_MAX) return UDP_IGNORED;
  if (data[0] == 0 && data[1] == 0 && data[2] == 0) return UDP_BYE;
  if (!(data[0] & 0x80)) {
    record->up = (data[0] & KEY_UP) != 0;
    record->extended = (data[0] & KEY_EXTENDED) != 0;
    record->vk = data[1];
    record->scan = data[2];
    return UDP_KEY;
  }
  uint8_t padded[MOUSE_RECORD_LEN] = {0, 0, 0, 0, 0};
  memcpy(padded, data, static_cast<size_t>(length));
  record->code = static_cast<uint8_t>(padded[0] & 0x0F);
  record->x = static_cast<int16_t>(GetU16(padded + 1));
  record->y = static_cast<int16_t>(GetU16(padded + 3));
  return UDP_MOUSE;
}
