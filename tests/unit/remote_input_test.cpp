// VelkanR's input injection: what is injected for each input datagram, in which order, what is
// remembered as held, and what ReleaseAll lets go of.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "held_input.h"
#include "inject_input.h"
#include "inject_seam.h"
#include "remote_fakes.h"
#include "wire.h"

namespace {

constexpr uint32_t ABS_MOVE = MOUSE_FLAG_ABSOLUTE | MOUSE_FLAG_MOVE;

const std::vector<Injected> modifierUps = {
    Key(0x11, 0, 2), Key(0x10, 0, 2), Key(0x12, 0, 2), Key(0xA2, 0, 2), Key(0xA0, 0, 2),
    Key(0xA4, 0, 2), Key(0xA3, 0, 2), Key(0xA1, 0, 2), Key(0xA5, 0, 2),
};

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ClearHeldInput();
    DiscardPendingMove();
    senderWidth = 1280;
    senderHeight = 1024;
    relativeMouse = 0;
  }

  static int Feed(std::initializer_list<uint8_t> bytes, bool fromPeer = true) {
    std::vector<uint8_t> data(bytes);  // exactly what arrived
    return ApplyInputDatagram(data.data(), static_cast<int>(data.size()), fromPeer);
  }

  static void Move(int16_t x, int16_t y) {
    uint16_t ux = static_cast<uint16_t>(x);
    uint16_t uy = static_cast<uint16_t>(y);
    EXPECT_EQ(Feed({0x80, static_cast<uint8_t>(ux & 0xFF), static_cast<uint8_t>(ux >> 8),
                    static_cast<uint8_t>(uy & 0xFF), static_cast<uint8_t>(uy >> 8)}),
              INPUT_GO_ON);
  }

  // The move of a burst as the worker injects it once nothing more waits.
  static Injected MoveTo(int16_t x, int16_t y) {
    size_t before = injected.size();
    Move(x, y);
    EXPECT_EQ(injected.size(), before) << "a move waits for the end of the burst";
    FlushPendingMove();
    EXPECT_EQ(injected.size(), before + 1);
    return injected.empty() ? Injected{} : injected.back();
  }
};

TEST_F(InputTest, KeyPressAndReleaseAreInjectedAndRemembered) {
  EXPECT_EQ(Feed({0x01, 0x41, 0x1E}), INPUT_GO_ON);
  EXPECT_EQ(heldScan[0x41], 0x1E);
  EXPECT_EQ(Feed({0x41, 0x41, 0x1E}), INPUT_GO_ON);
  EXPECT_EQ(heldScan[0x41], 0);
  EXPECT_EQ(Feed({0x21, 0x2E, 0x53}), INPUT_GO_ON);  // extended Delete
  EXPECT_EQ(heldExtended[0x2E], 1);
  EXPECT_EQ(Feed({0x61, 0x2E, 0x53}), INPUT_GO_ON);
  EXPECT_EQ(heldScan[0x2E], 0);
  EXPECT_EQ(heldExtended[0x2E], 1);  // kept after the release
  EXPECT_EQ(injected, (std::vector<Injected>{Key(0x41, 0x1E, 0), Key(0x41, 0x1E, 2),
                                             Key(0x2E, 0x53, 1), Key(0x2E, 0x53, 3)}));
}

TEST_F(InputTest, DatagramsThatCountForNothing) {
  EXPECT_EQ(Feed({0x01, 0xFF, 0x00}), INPUT_GO_ON);  // scan code 0
  EXPECT_EQ(Feed({0x01, 0x00, 0x1E}), INPUT_GO_ON);  // virtual key 0
  EXPECT_EQ(Feed({}), INPUT_GO_ON);
  EXPECT_EQ(Feed({0x01}), INPUT_GO_ON);
  EXPECT_EQ(Feed({0x01, 0x41}), INPUT_GO_ON);
  EXPECT_EQ(Feed({0x01, 0x41, 0x1E}, false), INPUT_GO_ON);   // another address
  EXPECT_EQ(Feed({0x00, 0x00, 0x00}, false), INPUT_GO_ON);   // not even a ByeRecord
  for (uint8_t code : {0x3, 0x6, 0x9, 0xB, 0xC, 0xD, 0xE, 0xF}) {
    EXPECT_EQ(Feed({static_cast<uint8_t>(0x80 | code), 1, 0, 1, 0}), INPUT_GO_ON);
  }
  EXPECT_TRUE(injected.empty());
  EXPECT_EQ(heldScan[0xFF], 0);
}

TEST_F(InputTest, ByeRecordEndsTheConnection) {
  EXPECT_EQ(Feed({0x00, 0x00, 0x00}), INPUT_ENDED);
  EXPECT_EQ(Feed({0x00, 0x00, 0x00, 0x12, 0x34}), INPUT_ENDED);
  EXPECT_TRUE(injected.empty());
}

// Only the accepted local PC may end the session with a datagram.
TEST_F(InputTest, LongerDatagramEndsOnlyFromThePeer) {
  Move(10, 10);
  EXPECT_EQ(Feed({0x01, 0x41, 0x1E, 0, 0, 0}, false), INPUT_GO_ON);
  EXPECT_TRUE(MovePending());  // nothing of the stranger's reached the pending move
  EXPECT_EQ(Feed({0x01, 0x41, 0x1E, 0, 0, 0}), INPUT_ENDED);
  EXPECT_FALSE(MovePending());
  EXPECT_TRUE(injected.empty());
}

TEST_F(InputTest, ButtonsAndWheel) {
  Feed({0x81, 9, 9, 9, 9});
  EXPECT_EQ(leftHeld, 1);
  Feed({0x84, 0, 0, 0, 0});
  EXPECT_EQ(rightHeld, 1);
  Feed({0x87, 0, 0, 0, 0});
  EXPECT_EQ(middleHeld, 1);
  Feed({0x82, 0, 0, 0, 0});
  Feed({0x85, 0, 0, 0, 0});
  Feed({0x88, 0, 0, 0, 0});
  EXPECT_EQ(leftHeld + rightHeld + middleHeld, 0);
  Feed({0x8A, 0x05, 0x00, 0x88, 0xFF});  // y = -120; x is not used
  Feed({0x8A, 0, 0, 0x78, 0x00});
  EXPECT_EQ(injected, (std::vector<Injected>{
                          Mouse(0x0002, 0, 0), Mouse(0x0008, 0, 0), Mouse(0x0020, 0, 0),
                          Mouse(0x0004, 0, 0), Mouse(0x0010, 0, 0), Mouse(0x0040, 0, 0),
                          Mouse(0x0800, 0, 0, -120), Mouse(0x0800, 0, 0, 120)}));
}

TEST_F(InputTest, AbsoluteMovesOnTheSameScreenSize) {
  EXPECT_EQ(MoveTo(640, 512), Mouse(ABS_MOVE, 32768, 32768));
  EXPECT_EQ(MoveTo(1279, 1023), Mouse(ABS_MOVE, 65535, 65535));
  EXPECT_EQ(MoveTo(0, 0), Mouse(ABS_MOVE, 0, 0));
  EXPECT_EQ(MoveTo(100, 100), Mouse(ABS_MOVE, 100 * 65536 / 1280, 100 * 65536 / 1024));
}

TEST_F(InputTest, MovesFromAWiderSender) {
  senderWidth = 2560;
  EXPECT_EQ(MoveTo(1, 0), Mouse(ABS_MOVE, 51, 0));  // minimum step: pixel 1, not 0
  EXPECT_EQ(MoveTo(0, 0), Mouse(ABS_MOVE, 0, 0));
  EXPECT_EQ(MoveTo(2559, 1023), Mouse(ABS_MOVE, 65535, 65535));
}

TEST_F(InputTest, ScreenSizeIsReadForEveryInjectedMove) {
  senderWidth = 1920;
  senderHeight = 1080;
  Move(1919, 1079);
  fakeScreenWidth = 1920;  // changed while the move was pending
  fakeScreenHeight = 1080;
  FlushPendingMove();
  EXPECT_EQ(injected.back(), Mouse(ABS_MOVE, 65535, 65535));
  fakeScreenWidth = 0;  // no screen: nothing divides by it
  fakeScreenHeight = 0;
  EXPECT_EQ(MoveTo(5, 5), Mouse(ABS_MOVE, 0, 0));
}

TEST_F(InputTest, ShortMouseRecordsTakeZeroForMissingBytes) {
  Feed({0x80, 0x80, 0x02});  // x = 640, y missing
  FlushPendingMove();
  Feed({0x80, 0x80, 0x02, 0x01});  // y = 1
  FlushPendingMove();
  EXPECT_EQ(injected, (std::vector<Injected>{Mouse(ABS_MOVE, 32768, 0), Mouse(ABS_MOVE, 32768, 64)}));
}

TEST_F(InputTest, MovesMergeAroundButtonsInOrder) {
  Move(10, 10);
  Move(20, 20);
  Feed({0x81, 0, 0, 0, 0});
  Move(30, 30);
  Move(640, 512);
  Feed({0x82, 0, 0, 0, 0});
  Move(1279, 1023);
  EXPECT_TRUE(MovePending());
  FlushPendingMove();
  EXPECT_FALSE(MovePending());
  FlushPendingMove();  // nothing more
  EXPECT_EQ(injected, (std::vector<Injected>{
                          Mouse(ABS_MOVE, 20 * 65536 / 1280, 20 * 65536 / 1024), Mouse(0x0002, 0, 0),
                          Mouse(ABS_MOVE, 32768, 32768), Mouse(0x0004, 0, 0),
                          Mouse(ABS_MOVE, 65535, 65535)}));
}

TEST_F(InputTest, KeysAndByeFlushThePendingMoveFirst) {
  Move(640, 512);
  Feed({0x01, 0x41, 0x1E});
  Move(0, 0);
  EXPECT_EQ(Feed({0x00, 0x00, 0x00}), INPUT_ENDED);
  EXPECT_EQ(injected, (std::vector<Injected>{Mouse(ABS_MOVE, 32768, 32768), Key(0x41, 0x1E, 0),
                                             Mouse(ABS_MOVE, 0, 0)}));
}

TEST_F(InputTest, IgnoredDatagramsLeaveThePendingMove) {
  Move(640, 512);
  Feed({0x01, 0x41, 0x1E}, false);
  Feed({0x01, 0x41});
  EXPECT_TRUE(injected.empty());
  DiscardPendingMove();
  FlushPendingMove();
  EXPECT_TRUE(injected.empty());
}

TEST_F(InputTest, AnEndlessStreamOfMovesStillMovesThePointer) {
  for (int i = 1; i <= 2 * MOVE_MERGE_LIMIT + 10; ++i) Move(static_cast<int16_t>(i), 0);
  ASSERT_EQ(injected.size(), 2u);
  EXPECT_EQ(injected[0], Mouse(ABS_MOVE, MOVE_MERGE_LIMIT * 65536 / 1280, 0));
  FlushPendingMove();
  EXPECT_EQ(injected.back(), Mouse(ABS_MOVE, (2 * MOVE_MERGE_LIMIT + 10) * 65536 / 1280, 0));
}

TEST_F(InputTest, RelativeMovesAddUp) {
  relativeMouse = 1;
  senderWidth = 2560;
  Move(5, 0);   // 2
  Move(1, -2);  // minimum step 1, -2
  Move(-9, 3);  // -4, 3
  FlushPendingMove();
  EXPECT_EQ(injected, (std::vector<Injected>{Mouse(MOUSE_FLAG_MOVE, -1, 1)}));
}

TEST_F(InputTest, ReleaseAllLetsGoOfEverythingHeld) {
  Feed({0x01, 0x10, 0x2A});  // Shift
  Feed({0x01, 0xBA, 0x27});  // a key above 0x7F
  Feed({0x21, 0xA3, 0x1D});  // right Ctrl, extended
  Feed({0x01, 0x41, 0x1E});
  Feed({0x41, 0x41, 0x1E});  // released again
  Feed({0x81, 0, 0, 0, 0});
  Feed({0x87, 0, 0, 0, 0});
  EXPECT_EQ(heldScan[0xBA], 0x27);
  injected.clear();

  ReleaseHeldInput();
  std::vector<Injected> expected = {Key(0x10, 0x2A, 2), Key(0xA3, 0x1D, 3), Key(0xBA, 0x27, 2)};
  expected.insert(expected.end(), modifierUps.begin(), modifierUps.end());
  expected.push_back(Mouse(0x0004, 0, 0));
  expected.push_back(Mouse(0x0040, 0, 0));
  EXPECT_EQ(injected, expected);

  injected.clear();
  ReleaseHeldInput();  // the tables are kept: the same releases again
  EXPECT_EQ(injected, expected);

  injected.clear();
  ClearHeldInput();
  ReleaseHeldInput();
  EXPECT_EQ(injected, modifierUps);
}

// A Japanese keyboard reports some keys under two codes: 英数 (0xF0) and, with
// Shift, CapsLock (0x14) at scan 0x3A; 半角/全角 alternates 0xF3 and 0xF4. Each
// such key is held once, under the code of its last press, and a release under
// either code lets go of it; what was pressed is what the end releases.
TEST_F(InputTest, KeysWithTwoCodesAreHeldAsOneKey) {
  struct Event {
    uint8_t vk, scan;
    bool up;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<Injected> releases;  // the held keys' part of ReleaseAll
  } cases[] = {
      {"Shift+英数 released as 英数", {{0x14, 0x3A, false}, {0xF0, 0x3A, true}}, {}},
      {"英数 released as CapsLock", {{0xF0, 0x3A, false}, {0x14, 0x3A, true}}, {}},
      {"半角/全角 0xF3 then 0xF4", {{0xF3, 0x29, false}, {0xF4, 0x29, true}}, {}},
      {"半角/全角 0xF4 then 0xF3", {{0xF4, 0x29, false}, {0xF3, 0x29, true}}, {}},
      {"CapsLock held", {{0x14, 0x3A, false}}, {Key(0x14, 0x3A, 2)}},
      {"英数 held", {{0xF0, 0x3A, false}}, {Key(0xF0, 0x3A, 2)}},
      {"pressed again under the other code", {{0xF0, 0x3A, false}, {0x14, 0x3A, false}},
       {Key(0x14, 0x3A, 2)}},
      {"半角/全角 pressed twice", {{0xF3, 0x29, false}, {0xF4, 0x29, false}},
       {Key(0xF4, 0x29, 2)}},
      {"CapsLock at another scan code is another key",
       {{0xF0, 0x3A, false}, {0x14, 0x70, false}, {0x14, 0x70, true}}, {Key(0xF0, 0x3A, 2)}},
      {"the pair's scan codes differ", {{0xF3, 0x29, false}, {0xF4, 0x30, true}},
       {Key(0xF3, 0x29, 2)}},
      {"other keys stay held", {{0x41, 0x1E, false}, {0xF3, 0x29, false}, {0xF4, 0x29, true},
                                {0x14, 0x3A, false}, {0xF0, 0x3A, true}},
       {Key(0x41, 0x1E, 2)}},
  };
  for (const Case& c : cases) {
    ResetFakes();
    ClearHeldInput();
    std::vector<Injected> sent;
    for (const Event& e : c.events) {
      Feed({static_cast<uint8_t>(e.up ? 0x41 : 0x01), e.vk, e.scan});
      sent.push_back(Key(e.vk, e.scan, e.up ? 2 : 0));
    }
    EXPECT_EQ(injected, sent) << c.what << ": injected as they came";
    injected.clear();
    ReleaseHeldInput();
    std::vector<Injected> expected = c.releases;
    expected.insert(expected.end(), modifierUps.begin(), modifierUps.end());
    EXPECT_EQ(injected, expected) << c.what;
  }
}

// The releases armed at a connection's end go once more, once; a new
// connection's keys are never released by the last one's arming.
TEST_F(InputTest, ReleasesArmedAgainGoOnceAndNotIntoTheNextConnection) {
  Feed({0x01, 0x10, 0x2A});
  std::vector<Injected> expected = {Key(0x10, 0x2A, 2)};
  expected.insert(expected.end(), modifierUps.begin(), modifierUps.end());
  injected.clear();
  ReleaseAgainIfArmed();
  EXPECT_TRUE(injected.empty()) << "nothing armed";
  ArmReleaseAgain();
  ReleaseAgainIfArmed();
  EXPECT_EQ(injected, expected);
  injected.clear();
  ReleaseAgainIfArmed();
  EXPECT_TRUE(injected.empty()) << "once";

  ArmReleaseAgain();
  ClearHeldInput();  // the next connection is accepted
  Feed({0x01, 0x41, 0x1E});
  injected.clear();
  ReleaseAgainIfArmed();
  EXPECT_TRUE(injected.empty());
  EXPECT_FALSE(ReleaseAgainArmed());
}

}  // namespace
