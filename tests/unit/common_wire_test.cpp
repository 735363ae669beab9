// The records between the two programs: built byte for byte, recognised by
// length and first byte, nothing read beyond what arrived.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "wire.h"

namespace {

std::vector<uint8_t> Hello(uint8_t flags, int16_t width, int16_t height, const std::string& name,
                           const std::string& password) {
  std::vector<uint8_t> out(TCP_READ_MAX);
  size_t length = BuildHelloRecord(out.data(), out.size(), flags, width, height, name.c_str(),
                                   password.c_str());
  out.resize(length);
  return out;
}

int Recognise(const std::vector<uint8_t>& data, HelloRecord* hello, PositionRecord* position) {
  // Exactly the bytes received: ASan catches a read past them.
  std::vector<uint8_t> copy(data);
  return RecogniseTcpRecord(copy.data(), static_cast<int>(copy.size()), hello, position);
}

TEST(HelloRecord, EmptyNameAndPasswordIsEightBytes) {
  std::vector<uint8_t> record = Hello(HELLO_CAPS, 1920, 1080, "", "");
  std::vector<uint8_t> expected = {0x81, 0x00, 0x80, 0x07, 0x38, 0x04, 0x09, 0x03};
  EXPECT_EQ(record, expected);
  HelloRecord hello;
  PositionRecord position;
  ASSERT_EQ(Recognise(record, &hello, &position), TCP_HELLO);
  EXPECT_STREQ(hello.name, "");
  EXPECT_STREQ(hello.password, "");
  EXPECT_EQ(hello.width, 1920);
  EXPECT_EQ(hello.height, 1080);
  EXPECT_EQ(hello.flags, 0x81);
}

TEST(HelloRecord, RoundTripKeepsFieldsAndSignedSize) {
  std::vector<uint8_t> record = Hello(HELLO_SCROLL | HELLO_SELECT_BIT1, -1, 40000 - 65536, "LAB-PC",
                                      "secret");
  ASSERT_EQ(record.size(), 8u + 6 + 6);
  HelloRecord hello;
  PositionRecord position;
  ASSERT_EQ(Recognise(record, &hello, &position), TCP_HELLO);
  EXPECT_STREQ(hello.name, "LAB-PC");
  EXPECT_STREQ(hello.password, "secret");
  EXPECT_EQ(hello.flags, 0x80 | HELLO_SCROLL | HELLO_SELECT_BIT1);
  EXPECT_EQ(hello.width, -1);
  EXPECT_EQ(hello.height, -25536);
}

TEST(HelloRecord, BuildRefusesWhatCannotTravel) {
  uint8_t out[TCP_READ_MAX];
  std::string longest(255, 'n');
  std::string tooLong(256, 'n');
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, longest.c_str(), longest.c_str()), 518u);
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, tooLong.c_str(), ""), 0u);
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, "", tooLong.c_str()), 0u);
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, "a\tb", ""), 0u);
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, "a\x03", ""), 0u);
  EXPECT_EQ(BuildHelloRecord(out, sizeof out, 0, 1, 1, "", "p\x03"), 0u);
  EXPECT_EQ(BuildHelloRecord(out, 9, 0, 1, 1, "pc", ""), 0u);  // needs 10
}

TEST(HelloRecord, FieldsOf255BytesPassAnd256AreDropped) {
  struct Case {
    size_t nameLength, passwordLength;
    int expected;
  } cases[] = {{255, 0, TCP_HELLO}, {0, 255, TCP_HELLO}, {255, 255, TCP_HELLO},
               {256, 0, TCP_IGNORED}, {0, 256, TCP_IGNORED}};
  for (const Case& c : cases) {
    std::vector<uint8_t> record = {0x80, 0, 1, 0, 1, 0};
    record.insert(record.end(), c.nameLength, 'n');
    record.push_back('\t');
    record.insert(record.end(), c.passwordLength, 'p');
    record.push_back(ETX);
    HelloRecord hello;
    PositionRecord position;
    EXPECT_EQ(Recognise(record, &hello, &position), c.expected)
        << c.nameLength << "/" << c.passwordLength;
    if (c.expected == TCP_HELLO) {
      EXPECT_EQ(strlen(hello.name), c.nameLength);
      EXPECT_EQ(strlen(hello.password), c.passwordLength);
      EXPECT_EQ(hello.nameLength, c.nameLength);
      EXPECT_EQ(hello.passwordLength, c.passwordLength);
    }
  }
}

TEST(HelloRecord, FieldLengthsCountNulBytes) {
  std::vector<uint8_t> record = {0x80, 0, 1, 0, 1, 0, 'p', 0, 'c', 0x09,
                                 'S', 'e', 'c', 'r', 'e', 't', 0, 'j', 'u', 'n', 'k', 0x03};
  HelloRecord hello;
  PositionRecord position;
  ASSERT_EQ(Recognise(record, &hello, &position), TCP_HELLO);
  EXPECT_EQ(hello.nameLength, 3);
  EXPECT_EQ(hello.passwordLength, 11);
  EXPECT_EQ(memcmp(hello.password, "Secret\0junk", 12), 0);
}

TEST(TcpRecord, LengthAndFirstByteDecide) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"empty", {}, TCP_IGNORED},
      {"1 byte", {0x01}, TCP_IGNORED},
      {"2 bytes", {0x80, 0x03}, TCP_IGNORED},
      {"3 bytes", {0x80, 0x09, 0x03}, TCP_IGNORED},
      {"4 bytes", {0x01, 0, 0, 0}, TCP_IGNORED},
      {"5 bytes, position", {0x01, 0x10, 0x00, 0x20, 0x00}, TCP_POSITION},
      {"5 bytes, other first byte", {0x81, 0x10, 0x00, 0x09, 0x03}, TCP_IGNORED},
      {"6 bytes", {0x80, 0, 1, 0, 0x09, 0x03}, TCP_IGNORED},
      {"7 bytes without TAB", {0x80, 0, 1, 0, 1, 0, 0x03}, TCP_IGNORED},
      {"8 bytes, empty fields", {0x80, 0, 1, 0, 1, 0, 0x09, 0x03}, TCP_HELLO},
      {"no bit 7", {0x00, 0, 1, 0, 1, 0, 0x09, 0x03}, TCP_IGNORED},
      {"no closing ETX", {0x80, 0, 1, 0, 1, 0, 0x09, 0x04}, TCP_IGNORED},
      {"TAB only inside the header", {0x80, 0x09, 1, 0, 1, 0, 'a', 0x03}, TCP_IGNORED},
  };
  for (const Case& c : cases) {
    HelloRecord hello;
    PositionRecord position;
    EXPECT_EQ(Recognise(c.bytes, &hello, &position), c.expected) << c.what;
  }
  HelloRecord hello;
  PositionRecord position;
  EXPECT_EQ(RecogniseTcpRecord(nullptr, -1, &hello, &position), TCP_IGNORED);
}

TEST(TcpRecord, PasswordEndsAtTheFirstEtxAndLongReadsAreBounded) {
  std::vector<uint8_t> record = {0x80, 0, 1, 0, 1, 0, 'p', 'c', 0x09, 'p', 'w', 0x03};
  record.resize(TCP_READ_MAX - 1, 'x');
  record.push_back(ETX);
  HelloRecord hello;
  PositionRecord position;
  ASSERT_EQ(Recognise(record, &hello, &position), TCP_HELLO);
  EXPECT_STREQ(hello.name, "pc");
  EXPECT_STREQ(hello.password, "pw");
  record.insert(record.begin() + 6, 'x');  // 1025 bytes: more than one read gives
  EXPECT_EQ(Recognise(record, &hello, &position), TCP_IGNORED);
}

TEST(PositionRecord, BuiltAndReadSigned) {
  uint8_t out[POSITION_RECORD_LEN];
  ASSERT_EQ(BuildPositionRecord(out, sizeof out, 1919, -2), 5u);
  std::vector<uint8_t> bytes(out, out + 5);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x7F, 0x07, 0xFE, 0xFF}));
  HelloRecord hello;
  PositionRecord position;
  ASSERT_EQ(Recognise(bytes, &hello, &position), TCP_POSITION);
  EXPECT_EQ(position.x, 1919);
  EXPECT_EQ(position.y, -2);
}

TEST(ReplyRecord, BuiltAndRead) {
  uint8_t out[REPLY_RECORD_LEN];
  ASSERT_EQ(BuildAcceptReply(out, sizeof out, REMOTE_PROGRAM_VERSION, 2611), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
            (std::vector<uint8_t>{0x06, 0xCA, 0x00, 0x33, 0x0A}));
  ReplyRecord reply;
  ASSERT_EQ(RecogniseReply(out, 5, &reply), REPLY_ACCEPTED);
  EXPECT_EQ(reply.version, 202);
  EXPECT_EQ(reply.platform, 2611);

  ASSERT_EQ(BuildRefuseReply(out, sizeof out, 'P', 'W'), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
            (std::vector<uint8_t>{0x15, 0x50, 0x57, 0x00, 0x00}));
  EXPECT_EQ(RecogniseReply(out, 5, &reply), REPLY_REFUSED_PASSWORD);
  EXPECT_EQ(RecogniseReply(out, 3, &reply), REPLY_IGNORED);

  ASSERT_EQ(BuildRefuseReply(out, sizeof out, 'W', 'A'), 5u);
  EXPECT_EQ(RecogniseReply(out, 5, &reply), REPLY_REFUSED);
  uint8_t position[5] = {0x01, 0, 0, 0, 0};
  EXPECT_EQ(RecogniseReply(position, 5, &reply), REPLY_IGNORED);
  uint8_t other[5] = {0x07, 0, 0, 0, 0};
  EXPECT_EQ(RecogniseReply(other, 5, &reply), REPLY_IGNORED);
  EXPECT_EQ(BuildAcceptReply(out, 4, 202, 0), 0u);
}

TEST(InputRecords, BuiltByteForByte) {
  uint8_t out[MOUSE_RECORD_LEN];
  ASSERT_EQ(BuildKeyRecord(out, sizeof out, false, false, 0x41, 0x1E), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x01, 0x41, 0x1E}));
  ASSERT_EQ(BuildKeyRecord(out, sizeof out, true, true, 0x2E, 0x53), 3u);
  EXPECT_EQ(out[0], 0x61);
  ASSERT_EQ(BuildMouseRecord(out, sizeof out, MOUSE_WHEEL, 0xFF880000u), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5),
            (std::vector<uint8_t>{0x8A, 0x00, 0x00, 0x88, 0xFF}));
  ASSERT_EQ(BuildByeRecord(out, sizeof out), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(BuildKeyRecord(out, 2, false, false, 1, 1), 0u);
}

TEST(UdpRecord, LengthsAndShapes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"0 bytes", {}, UDP_IGNORED},
      {"1 byte", {0x01}, UDP_IGNORED},
      {"2 bytes", {0x01, 0x41}, UDP_IGNORED},
      {"3 zero bytes", {0, 0, 0}, UDP_BYE},
      {"bye with trailing bytes", {0x00, 0x00, 0x00, 0x12, 0x34}, UDP_BYE},
      {"key", {0x01, 0x41, 0x1E}, UDP_KEY},
      {"key of 4 bytes", {0x41, 0x41, 0x1E, 0x00}, UDP_KEY},
      {"mouse", {0x80, 1, 0, 2, 0}, UDP_MOUSE},
      {"6 bytes", {0x01, 0x41, 0x1E, 0, 0, 0}, UDP_IGNORED},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> copy(c.bytes);
    InputRecord record;
    EXPECT_EQ(RecogniseUdpRecord(copy.data(), static_cast<int>(copy.size()), &record), c.expected)
        << c.what;
  }
}

TEST(UdpRecord, FieldsAndShortMouseRecords) {
  InputRecord record;
  std::vector<uint8_t> key = {0x61, 0x2E, 0x53};
  ASSERT_EQ(RecogniseUdpRecord(key.data(), 3, &record), UDP_KEY);
  EXPECT_TRUE(record.up);
  EXPECT_TRUE(record.extended);
  EXPECT_EQ(record.vk, 0x2E);
  EXPECT_EQ(record.scan, 0x53);

  std::vector<uint8_t> wheel = {0x8A, 0x05, 0x00, 0x88, 0xFF};
  ASSERT_EQ(RecogniseUdpRecord(wheel.data(), 5, &record), UDP_MOUSE);
  EXPECT_EQ(record.code, MOUSE_WHEEL);
  EXPECT_EQ(record.x, 5);
  EXPECT_EQ(record.y, -120);

  std::vector<uint8_t> three = {0x80, 0x34, 0x12};
  ASSERT_EQ(RecogniseUdpRecord(three.data(), 3, &record), UDP_MOUSE);
  EXPECT_EQ(record.x, 0x1234);
  EXPECT_EQ(record.y, 0);
  std::vector<uint8_t> four = {0x83, 0x34, 0x12, 0x78};
  ASSERT_EQ(RecogniseUdpRecord(four.data(), 4, &record), UDP_MOUSE);
  EXPECT_EQ(record.code, 0x3);
  EXPECT_EQ(record.y, 0x78);
}

}  // namespace
