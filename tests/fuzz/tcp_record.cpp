// TCP records at VelkanR: one read of any bytes is recognised, and what is
// recognised holds exactly the bytes of the read; a HelloRecord built from any
// name and password is either refused or recognised with the same fields, and
// its password matches VelkanR's setting only when both are the same bytes.
#include <string.h>

#include "fuzz_input.h"
#include "handshake.h"
#include "wire.h"

static const uint8_t* FindByte(const uint8_t* from, const uint8_t* end, uint8_t value) {
  const void* found = memchr(from, value, static_cast<size_t>(end - from));
  return static_cast<const uint8_t*>(found);
}

// A field of the record: terminated inside its buffer, its length that of
// data[from, to), and holding those bytes followed by the NUL.
static void CheckField(const char* field, uint16_t fieldLength, const uint8_t* from,
                       const uint8_t* to) {
  size_t length = static_cast<size_t>(to - from);
  FUZZ_CHECK(length <= HELLO_FIELD_MAX && fieldLength == length);
  FUZZ_CHECK(memcmp(field, from, length) == 0);
  FUZZ_CHECK(field[length] == '\0');
}

static void RecogniseRead(const uint8_t* data, size_t size) {
  HelloRecord hello;
  PositionRecord position;
  memset(&hello, 0xA5, sizeof hello);  // an unterminated field shows as 0xA5 bytes
  int length = static_cast<int>(size);
  int kind = RecogniseTcpRecord(data, length, &hello, &position);
  const uint8_t* end = data + size;
  if (kind == TCP_POSITION) {
    FUZZ_CHECK(size == POSITION_RECORD_LEN && data[0] == 0x01);
    uint8_t built[POSITION_RECORD_LEN];
    FUZZ_CHECK(BuildPositionRecord(built, sizeof built, position.x, position.y) == size);
    FUZZ_CHECK(memcmp(built, data, size) == 0);
    return;
  }
  // The shape of a HelloRecord: 7 bytes or more (8 with the TAB), the mark,
  // the closing ETX, a TAB after the screen size, fields of at most 255 bytes.
  bool helloShape = size >= 8 && size <= TCP_READ_MAX && (data[0] & HELLO_MARK) &&
                    data[size - 1] == ETX;
  const uint8_t* tab = helloShape ? FindByte(data + 6, end - 1, '\t') : nullptr;
  const uint8_t* etx = tab != nullptr ? FindByte(tab + 1, end, ETX) : nullptr;
  bool fieldsFit = tab != nullptr && tab - (data + 6) <= HELLO_FIELD_MAX &&
                   etx - (tab + 1) <= HELLO_FIELD_MAX;
  if (kind != TCP_HELLO) {
    FUZZ_CHECK(kind == TCP_IGNORED);
    FUZZ_CHECK(!(size == POSITION_RECORD_LEN && data[0] == 0x01));
    FUZZ_CHECK(!fieldsFit);
    return;
  }
  FUZZ_CHECK(fieldsFit);
  CheckField(hello.name, hello.nameLength, data + 6, tab);
  CheckField(hello.password, hello.passwordLength, tab + 1, etx);
  // The password check sees every byte received: a password holding a NUL
  // never matches the setting its first part would be.
  size_t cut = strlen(hello.password);
  FUZZ_CHECK(PasswordMatches(hello.password, hello.passwordLength, hello.password, cut) ==
             (cut == hello.passwordLength));
  FUZZ_CHECK(hello.flags == data[0]);
  FUZZ_CHECK(hello.width == static_cast<int16_t>(data[2] | (data[3] << 8)));
  FUZZ_CHECK(hello.height == static_cast<int16_t>(data[4] | (data[5] << 8)));
  // Fields that a sender could have built (no NUL, no ETX in the name) build
  // back into the read, up to its first ETX after the TAB.
  if (strlen(hello.name) == static_cast<size_t>(tab - (data + 6)) && !strchr(hello.name, ETX) &&
      strlen(hello.password) == static_cast<size_t>(etx - (tab + 1))) {
    uint8_t built[TCP_READ_MAX];
    size_t builtLength = BuildHelloRecord(built, sizeof built, hello.flags, hello.width,
                                          hello.height, hello.name, hello.password);
    FUZZ_CHECK(builtLength == static_cast<size_t>(etx + 1 - data));
    FUZZ_CHECK(built[0] == data[0] && built[1] == 0);  // the reserved byte is not read
    FUZZ_CHECK(memcmp(built + 2, data + 2, builtLength - 2) == 0);
  }
}

// Name and password taken from the input, built into a record and read back.
static void BuildAndRecognise(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  uint8_t flags = input.Byte();
  int16_t width = static_cast<int16_t>(input.U16());
  int16_t height = static_cast<int16_t>(input.U16());
  char name[400];
  char password[400];
  size_t nameLength = input.Text(name, sizeof name);
  size_t passwordLength = input.Text(password, sizeof password);
  uint8_t record[TCP_READ_MAX];
  size_t length = BuildHelloRecord(record, sizeof record, flags, width, height, name, password);
  bool buildable = nameLength <= HELLO_FIELD_MAX && passwordLength <= HELLO_FIELD_MAX &&
                   !strchr(name, '\t') && !strchr(name, ETX) && !strchr(password, ETX);
  FUZZ_CHECK((length != 0) == buildable);
  if (length == 0) return;
  FUZZ_CHECK(length == 8 + nameLength + passwordLength);
  HelloRecord hello;
  PositionRecord position;
  int kind = RecogniseTcpRecord(record, static_cast<int>(length), &hello, &position);
  FUZZ_CHECK(kind == TCP_HELLO);
  FUZZ_CHECK(hello.flags == (flags | HELLO_MARK));
  FUZZ_CHECK(hello.width == width && hello.height == height);
  FUZZ_CHECK(strcmp(hello.name, name) == 0 && strcmp(hello.password, password) == 0);
  FUZZ_CHECK(hello.nameLength == nameLength && hello.passwordLength == passwordLength);
  // VelkanR's setting, also from the input: it matches only the same bytes.
  char configured[400];
  size_t configuredLength = input.Text(configured, sizeof configured);
  FUZZ_CHECK(PasswordMatches(hello.password, hello.passwordLength, configured, configuredLength) ==
             (strcmp(configured, password) == 0));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecogniseRead(data, size);
  BuildAndRecognise(data, size);
  return 0;
}
