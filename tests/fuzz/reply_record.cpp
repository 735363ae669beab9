// Velkan's side of the handshake: any read on a remote PC's connection is
// recognised as a ReplyRecord or ignored, and what is recognised holds the
// bytes of the read; the HelloRecord Velkan sends with any password and name is
// not sent or reaches VelkanR with both whole.
#include <string.h>

#include "connection_rules.h"
#include "fuzz_input.h"
#include "settings_file.h"
#include "wire.h"

static void CheckReply(const uint8_t* data, size_t size) {
  ReplyRecord reply = {0x5A5A, 0x5A5A};
  int kind = RecogniseReply(data, static_cast<int>(size), &reply);
  if (size != REPLY_RECORD_LEN) {
    FUZZ_CHECK(kind == REPLY_IGNORED);
    return;
  }
  switch (kind) {
    case REPLY_ACCEPTED: {
      FUZZ_CHECK(data[0] == ACK);
      uint8_t built[REPLY_RECORD_LEN];
      BuildAcceptReply(built, sizeof built, reply.version, static_cast<uint16_t>(reply.platform));
      FUZZ_CHECK(memcmp(built, data, REPLY_RECORD_LEN) == 0);
      break;
    }
    case REPLY_REFUSED_PASSWORD:
      FUZZ_CHECK(data[0] == NAK && data[1] == 'P' && data[2] == 'W');
      break;
    case REPLY_REFUSED:
      FUZZ_CHECK(data[0] == NAK && !(data[1] == 'P' && data[2] == 'W'));
      break;
    default:
      FUZZ_CHECK(kind == REPLY_IGNORED && data[0] != ACK && data[0] != NAK);
      break;
  }
}

// The record the handshake builds from this PC's fields.
static size_t BuildLocal(uint8_t* out, size_t capacity, bool capsOn, bool numOn, bool scrollOn,
                         uint16_t width, uint16_t height, const char* name) {
  const LinkHelloFields f = LocalHelloFields(capsOn, numOn, scrollOn, width, height, name);
  return BuildHelloRecord(out, capacity, f.flags, f.width, f.height, f.name, f.password);
}

static void CheckHello(FuzzInput* input) {
  uint8_t locks = input->Byte();
  HookSettings[HOOK_BYTE_SELECT] = input->Byte();
  uint16_t width = input->U16();
  uint16_t height = input->U16();
  char name[300];  // the computer name, as long as the platform's query may give it
  size_t nameLength = input->Text(name, sizeof name);
  size_t passwordLength = input->Text(PassWord, sizeof PassWord);
  uint8_t record[TCP_READ_MAX];
  size_t length = BuildLocal(record, sizeof record, locks & 1, locks & 2, locks & 4, width,
                             height, name);
  if (length == 0) return;  // not sent at all
  FUZZ_CHECK(length == 8 + nameLength + passwordLength);
  HelloRecord hello;
  PositionRecord position;
  FUZZ_CHECK(RecogniseTcpRecord(record, static_cast<int>(length), &hello, &position) == TCP_HELLO);
  FUZZ_CHECK(strcmp(hello.name, name) == 0 && strcmp(hello.password, PassWord) == 0);
  FUZZ_CHECK((hello.flags & 0x07) == (locks & 0x07));
  FUZZ_CHECK(((hello.flags & HELLO_SELECT_BIT1) != 0) == ((HookSettings[HOOK_BYTE_SELECT] & 0x02) != 0));
  FUZZ_CHECK((hello.flags & (HELLO_MARK | HELLO_RELATIVE | 0x60)) == HELLO_MARK);
  FUZZ_CHECK(static_cast<uint16_t>(hello.width) == width && static_cast<uint16_t>(hello.height) == height);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckReply(data, size);
  FuzzInput input = {data, size, 0};
  CheckHello(&input);
  return 0;
}
