// Records exchanged between Velkan and VelkanR: building and recognising them.
// Portable: knows nothing of sockets or windows.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint8_t { ETX = 0x03, ACK = 0x06, NAK = 0x15 };

constexpr uint16_t DEFAULT_PORT_NO = 45551;
constexpr int TCP_READ_MAX = 1024;   // one TCP read, and the longest HelloRecord
constexpr int UDP_READ_MAX = 5;      // one UDP read; a longer datagram is a failed read
constexpr int HELLO_FIELD_MAX = 255; // host name and password, each
constexpr int REPLY_RECORD_LEN = 5;
constexpr int POSITION_RECORD_LEN = 5;
constexpr int KEY_RECORD_LEN = 3;
constexpr int MOUSE_RECORD_LEN = 5;
constexpr int BYE_RECORD_LEN = 3;

// Flag bits of a HelloRecord.
enum : uint8_t {
  HELLO_CAPS = 0x01,
  HELLO_NUM = 0x02,
  HELLO_SCROLL = 0x04,
  HELLO_SELECT_BIT1 = 0x08,
  HELLO_RELATIVE = 0x10,
  HELLO_FALLBACK = 0x20,  // Velkan offered protection and had no challenge in time (link_records.h)
  HELLO_MARK = 0x80,
};

// Flag bits of byte 0 of a KeyRecord.
enum : uint8_t { KEY_BASE = 0x01, KEY_EXTENDED = 0x20, KEY_UP = 0x40 };

// Event codes of a MouseRecord: the low 4 bits of the mouse message number.
enum : uint8_t {
  MOUSE_MOVE = 0x0,
  MOUSE_LDOWN = 0x1,
  MOUSE_LUP = 0x2,
  MOUSE_RDOWN = 0x4,
  MOUSE_RUP = 0x5,
  MOUSE_MDOWN = 0x7,
  MOUSE_MUP = 0x8,
  MOUSE_WHEEL = 0xA,
};

constexpr uint16_t REMOTE_PROGRAM_VERSION = 202;  // sent in an accepting ReplyRecord
constexpr uint16_t HIGHEST_PEER_VERSION = 1000;   // above it the peer is not VelkanR

// Building. Each returns the record's length, or 0 when it does not fit in
// `capacity` bytes. Name and password are NUL-terminated code page 932 text.
// A HelloRecord is refused (0) when the name is over 255 bytes or holds TAB or
// ETX, or when the password is over 255 bytes or holds ETX.
size_t BuildHelloRecord(uint8_t* out, size_t capacity, uint8_t flags, int16_t width,
                        int16_t height, const char* name, const char* password);
size_t BuildAcceptReply(uint8_t* out, size_t capacity, uint16_t version, uint16_t platform);
size_t BuildRefuseReply(uint8_t* out, size_t capacity, char reason0, char reason1);
size_t BuildPositionRecord(uint8_t* out, size_t capacity, int16_t x, int16_t y);
size_t BuildKeyRecord(uint8_t* out, size_t capacity, bool up, bool extended, uint8_t vk,
                      uint8_t scan);
// `param` is the hook's parameter: low 16 bits x, high 16 bits y (or the wheel delta).
size_t BuildMouseRecord(uint8_t* out, size_t capacity, uint8_t code, uint32_t param);
size_t BuildByeRecord(uint8_t* out, size_t capacity);

// Recognising a TCP record at the remote program.
enum TcpRecordKind { TCP_IGNORED = 0, TCP_POSITION = 1, TCP_HELLO = 2 };

// name and password are NUL-terminated copies; their lengths count every byte
// received, a NUL included.
struct HelloRecord {
  uint8_t flags;
  int16_t width;
  int16_t height;
  char name[HELLO_FIELD_MAX + 1];
  char password[HELLO_FIELD_MAX + 1];
  uint16_t nameLength;
  uint16_t passwordLength;
};

struct PositionRecord {
  int16_t x;
  int16_t y;
};

// One read of `length` bytes (may be 0 or negative for a failed read). Fills
// `hello` or `position` as the result says. A HelloRecord without a TAB, or with a
// name or password of more than 255 bytes, is ignored like any malformed record.
int RecogniseTcpRecord(const uint8_t* data, int length, HelloRecord* hello,
                       PositionRecord* position);

// Recognising a ReplyRecord at the local program.
enum ReplyKind {
  REPLY_IGNORED = 0,
  REPLY_REFUSED_PASSWORD = 1,
  REPLY_REFUSED = 2,
  REPLY_ACCEPTED = 3,
};

struct ReplyRecord {
  uint16_t version;  // accepting reply: the program version code
  int16_t platform;  // accepting reply: the remote PC's platform version code
};

int RecogniseReply(const uint8_t* data, int length, ReplyRecord* reply);

// Recognising a UDP datagram at the remote program (the sender's address is the
// caller's business). A MouseRecord of 3 or 4 bytes takes its missing coordinate
// bytes as 0.
enum UdpRecordKind { UDP_IGNORED = 0, UDP_BYE = 1, UDP_KEY = 2, UDP_MOUSE = 3 };

struct InputRecord {
  // KeyRecord
  bool up;
  bool extended;
  uint8_t vk;
  uint8_t scan;
  // MouseRecord
  uint8_t code;
  int16_t x;
  int16_t y;
};

int RecogniseUdpRecord(const uint8_t* data, int length, InputRecord* record);
