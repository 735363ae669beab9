// The handshake's decisions: password, lock keys, the state a connection starts with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handshake.h"
#include "held_input.h"
#include "inject_input.h"
#include "inject_seam.h"
#include "remote_fakes.h"

namespace {

TEST(Password, ComparedByteForByteOverBothWholeLengths) {
  struct Case {
    std::string offered, configured;
    bool matches;
  } cases[] = {
      {"", "", true},
      {"secret", "secret", true},
      {"\x83\x70\x83\x58", "\x83\x70\x83\x58", true},
      {"Secret", "secret", false},
      {"", "secret", false},
      {"secret", "", false},
      {"secre", "secret", false},
      {std::string("Secret\0junk", 11), "Secret", false},
      {std::string("\0", 1), "", false},
      {std::string("\0anything", 9), "", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PasswordMatches(c.offered.data(), c.offered.size(), c.configured.data(),
                              c.configured.size()),
              c.matches)
        << c.offered.size() << "/" << c.configured.size();
  }
}

struct LockCase {
  const char* what;
  uint8_t flags;
  bool capsOn, scrollOn;
  int platform;
  std::vector<Injected> expected;
};

TEST(LockKeys, CapsAndScrollFollowTheSenderNumLockStays) {
  const std::vector<Injected> capsNt = {Key(0x10, 0x2A, 0), Key(0xF0, 0x3A, 0), Key(0xF0, 0x3A, 2),
                                        Key(0x10, 0x2A, 2)};
  const std::vector<Injected> caps9x = {Key(0x14, 0, 0), Key(0x14, 0, 2)};
  const std::vector<Injected> scroll = {Key(0x91, 0x46, 0), Key(0x91, 0x46, 2)};
  std::vector<Injected> both = capsNt;
  both.insert(both.end(), scroll.begin(), scroll.end());
  const LockCase cases[] = {
      {"all in line", HELLO_CAPS | HELLO_SCROLL, true, true, 2611, {}},
      {"NumLock is not touched", HELLO_NUM, false, false, 2611, {}},
      {"CapsLock on at the sender", HELLO_CAPS, false, false, 2611, capsNt},
      {"CapsLock off at the sender", 0, true, false, 2000, capsNt},
      {"Windows 95 family", HELLO_CAPS, false, false, 1900, caps9x},
      {"ScrollLock", HELLO_SCROLL | HELLO_NUM, false, false, 2611, scroll},
      {"both", HELLO_CAPS, false, true, 2510, both},
  };
  for (const LockCase& c : cases) {
    ResetFakes();
    BringLockKeysInLine(c.flags, c.capsOn, c.scrollOn, c.platform);
    EXPECT_EQ(injected, c.expected) << c.what;
  }
}

TEST(AcceptedInput, StartsWithNothingHeldAndTheSendersSize) {
  ResetFakes();
  uint8_t press[3] = {0x01, 0x10, 0x2A};
  ApplyInputDatagram(press, 3, true);
  uint8_t move[5] = {0x80, 1, 0, 1, 0};
  ApplyInputDatagram(move, 5, true);  // left pending by the last connection

  HelloRecord hello = {};
  hello.flags = 0x80 | HELLO_RELATIVE;
  hello.width = 1920;
  hello.height = 0;
  BeginAcceptedInput(hello, 1280, 1024);
  EXPECT_EQ(heldScan[0x10], 0);
  EXPECT_FALSE(MovePending());
  EXPECT_EQ(relativeMouse, 1);
  EXPECT_EQ(senderWidth, 1920);
  EXPECT_EQ(senderHeight, 1024);  // 0 taken as this PC's own height

  hello.flags = 0x80;
  hello.width = 0;
  hello.height = 1080;
  BeginAcceptedInput(hello, 1280, 1024);
  EXPECT_EQ(relativeMouse, 0);
  EXPECT_EQ(senderWidth, 1280);
  EXPECT_EQ(senderHeight, 1080);
}

// A worker that cannot be made refuses the connection before the keyboard is touched.
TEST(AcceptedInput, WorkerIsMadeBeforeTheLockKeysAndRunsAfterThem) {
  HelloRecord hello = {};
  hello.flags = 0x80 | HELLO_CAPS | HELLO_SCROLL;
  hello.width = 1920;
  hello.height = 1080;

  ResetFakes();
  senderWidth = 1280;
  fakeWorkerCanStart = false;
  EXPECT_FALSE(StartAcceptedInput(hello, 1280, 1024, false, false, 2611));
  EXPECT_TRUE(injected.empty());
  EXPECT_EQ(workerRuns, 0);
  EXPECT_EQ(senderWidth, 1280);

  ResetFakes();
  EXPECT_TRUE(StartAcceptedInput(hello, 1280, 1024, false, false, 2611));
  EXPECT_EQ(injected.size(), 6u);  // CapsLock (4) and ScrollLock (2)
  EXPECT_EQ(workerRuns, 1);
  EXPECT_EQ(injectedBeforeWorkerRan, injected.size());
  EXPECT_EQ(senderWidth, 1920);
}

// The CapsLock alignment presses 英数 (0xF0) at scan 0x3A, the code a Japanese
// keyboard's CapsLock key also comes under: it must neither count as held nor
// let go of the key a connection holds at that position.
TEST(LockKeys, AlignmentAtTheCapsLockPositionHoldsNothing) {
  const std::vector<Injected> modifierUps = {
      Key(0x11, 0, 2), Key(0x10, 0, 2), Key(0x12, 0, 2), Key(0xA2, 0, 2), Key(0xA0, 0, 2),
      Key(0xA4, 0, 2), Key(0xA3, 0, 2), Key(0xA1, 0, 2), Key(0xA5, 0, 2)};
  ResetFakes();
  HelloRecord hello = {};
  hello.flags = 0x80 | HELLO_CAPS;
  hello.width = 1280;
  hello.height = 1024;
  BeginAcceptedInput(hello, 1280, 1024);
  BringLockKeysInLine(hello.flags, false, false, 2611);
  injected.clear();
  ReleaseHeldInput();
  EXPECT_EQ(injected, modifierUps);

  uint8_t caps[3] = {0x01, 0x14, 0x3A};  // Shift+英数 held by the connection
  ApplyInputDatagram(caps, 3, true);
  BringLockKeysInLine(0x80, true, false, 2611);
  injected.clear();
  ReleaseHeldInput();
  std::vector<Injected> expected = {Key(0x14, 0x3A, 2)};
  expected.insert(expected.end(), modifierUps.begin(), modifierUps.end());
  EXPECT_EQ(injected, expected);
}

}  // namespace
