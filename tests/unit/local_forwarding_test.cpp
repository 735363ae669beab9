// Input forwarding: the records every remote PC receives for each key and mouse
// event, and what is injected on this PC on the way. The events take the real
// way: the input writer's queue, the sender, its decisions and its links.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "fan_out.h"
#include "forward_seam.h"
#include "forwarding.h"
#include "hook_contract.h"
#include "local_fakes.h"
#include "local_state.h"
#include "remote_table.h"
#include "sender.h"
#include "settings_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t EXT = 1u << 24;
constexpr uint32_t UP = 1u << 31;
uint32_t Scan(uint8_t scan) { return static_cast<uint32_t>(scan) << 16; }

// A sender with no send threads, run on the test's thread: each event is
// queued as the hook's sink queues it and taken at once.
class ForwardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ResetSettings();
    ResetLocalState();
    ResetForwarding();
    SenderBegin();
    FanOutStart(1);
    Control(INPUT_LINK, 0, 11);
    Control(INPUT_LINK, 1, 12);
    PeerVersion(2611);
    Control(INPUT_CONNECTED);
  }
  void TearDown() override {
    Control(INPUT_END);
    EXPECT_TRUE(ended_) << "the sender ends at its end event";
  }

  void Control(uint8_t kind, uint32_t code = 0, Socket s = NO_SOCKET) {
    ASSERT_TRUE(QueueControl({kind, code, 0, s}));
    ended_ = SenderTakeWaiting(2611);
  }
  void PeerVersion(int16_t version) { Control(INPUT_PEER_VERSION, static_cast<uint16_t>(version)); }
  void Key(uint32_t vk, uint32_t info, int version = 2611) {
    TakeHookInput(HOOK_SINK_KEY, vk, info);
    SenderTakeWaiting(version);
  }
  void Mouse(uint32_t message, uint32_t position, int version = 2611) {
    TakeHookInput(HOOK_SINK_MOUSE, message, position);
    SenderTakeWaiting(version);
  }

  // The records the first remote PC received; checks that the second got the same.
  std::vector<Bytes> Received() {
    std::vector<Bytes> first, second;
    for (const SentRecord& record : fakePlatform.sent) {
      (record.socket == 11 ? first : second).push_back(record.bytes);
    }
    EXPECT_EQ(first, second);
    return first;
  }

  bool ended_ = false;
};

TEST_F(ForwardingTest, NothingIsSentBeforeTheConnectionNorAfterTheStop) {
  Control(INPUT_END);
  fakePlatform.sent.clear();
  SenderBegin();
  Control(INPUT_LINK, 0, 11);
  Key(0x41, Scan(0x1E));
  Mouse(0x200, 0x00100010);
  EXPECT_TRUE(fakePlatform.sent.empty()) << "not connected yet";
  Control(INPUT_CONNECTED);
  Key(0x42, Scan(0x30));
  TakeHookInput(HOOK_SINK_END, 0, SWITCH_END);
  Key(0x43, Scan(0x2E));
  Mouse(0x200, 0x00100011);
  ASSERT_EQ(fakePlatform.sent.size(), 1u);
  EXPECT_EQ(fakePlatform.sent[0].bytes, (Bytes{0x01, 0x42, 0x30}));
  EXPECT_TRUE(fakePlatform.injected.empty());
}

// A connection ends, the next begins and is typed into: the stop of the first
// is no longer in force.
TEST_F(ForwardingTest, TheNextConnectionIsMirroredAfterAStoppedOne) {
  TakeHookInput(HOOK_SINK_END, 0, SWITCH_END);
  Control(INPUT_BYE);
  Key(0x41, Scan(0x1E));  // between the connections: nobody takes it
  fakePlatform.sent.clear();
  SenderBegin();
  Control(INPUT_LINK, 0, 11);
  Control(INPUT_LINK, 1, 12);
  Control(INPUT_CONNECTED);
  Key(0x42, Scan(0x30));
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x01, 0x42, 0x30}}));
}

TEST_F(ForwardingTest, KeyPressAndReleaseGoToEveryRemotePcInTableOrder) {
  Key(0x41, Scan(0x1E), 2611);
  Key(0x41, Scan(0x1E) | UP, 2611);
  Key(0x2D, Scan(0x52) | EXT | UP, 1100);
  ASSERT_EQ(fakePlatform.sent.size(), 6u);
  EXPECT_EQ(fakePlatform.sent[0].socket, 11u);
  EXPECT_EQ(fakePlatform.sent[1].socket, 12u);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x01, 0x41, 0x1E}, {0x41, 0x41, 0x1E}, {0x61, 0x2D, 0x52}}));
  EXPECT_TRUE(fakePlatform.injected.empty());
}

TEST_F(ForwardingTest, OnlyTheLinkedPcsGetTheRecordsFromTheirLinkOn) {
  Control(INPUT_LINK, 1, NO_SOCKET);
  Control(INPUT_LINK, 2, NO_SOCKET);
  Key(0x41, Scan(0x1E));
  Control(INPUT_LINK, 3, 14);
  Key(0x41, Scan(0x1E) | UP);
  ASSERT_EQ(fakePlatform.sent.size(), 3u);
  EXPECT_EQ(fakePlatform.sent[0].socket, 11u);
  EXPECT_EQ(fakePlatform.sent[1].socket, 11u);
  EXPECT_EQ(fakePlatform.sent[2].socket, 14u);
  EXPECT_EQ(fakePlatform.sent[2].bytes, (Bytes{0x41, 0x41, 0x1E}));
}

// The lock keys the connect's HelloRecord missed go to that PC alone, at
// their place in the input.
TEST_F(ForwardingTest, ALineUpTogglesTheLockKeysOfOnePcOnly) {
  Key(0x41, Scan(0x1E));
  Control(INPUT_LINE_UP, 1, 0);
  ASSERT_TRUE(QueueControl({INPUT_LINE_UP, 1, LOCK_CAPS | LOCK_NUM | LOCK_SCROLL, NO_SOCKET}));
  Key(0x41, Scan(0x1E) | UP);
  std::vector<Bytes> first, second;
  for (const SentRecord& record : fakePlatform.sent) (record.socket == 11 ? first : second).push_back(record.bytes);
  EXPECT_EQ(first, (std::vector<Bytes>{{0x01, 0x41, 0x1E}, {0x41, 0x41, 0x1E}}));
  EXPECT_EQ(second, (std::vector<Bytes>{{0x01, 0x41, 0x1E},
                                        {0x01, 0x14, 0x3A}, {0x41, 0x14, 0x3A},
                                        {0x21, 0x90, 0x45}, {0x61, 0x90, 0x45},
                                        {0x01, 0x91, 0x46}, {0x41, 0x91, 0x46},
                                        {0x41, 0x41, 0x1E}}));
}

TEST_F(ForwardingTest, KeyCodesAreCorrectedAboveVersion2000Only) {
  fakePlatform.mappedVk[0x1D] = 0x11;  // right Ctrl as the layout names it
  fakePlatform.mappedVk[0x46] = 0x91;  // the layout's key of scan code 0x46: ScrollLock
  const struct {
    uint8_t vk, scan;
    bool extended;
    uint8_t at2600, at2000;
  } cases[] = {
      {0x90, 0x45, true, 0x90, 0x90},  // NumLock stays NumLock
      {0x13, 0x45, false, 0x13, 0x13},  // Pause stays Pause
      {0xFF, 0x45, true, 0x13, 0xFF},
      {0x03, 0x46, true, 0x03, 0x03},  // Ctrl+Break stays Break
      {0x91, 0x46, false, 0x91, 0x91},  // ScrollLock
      {0xFF, 0x46, true, 0x91, 0xFF},
      {0x6F, 0x35, true, 0x6F, 0x6F},
      {0xFF, 0x35, true, 0x6F, 0xFF},  {0x2A, 0x37, true, 0x2C, 0x2A},
      {0x6A, 0x37, false, 0x6A, 0x6A}, {0x00, 0x5D, false, 0x5D, 0x00},
      {0xA0, 0x5D, true, 0x5D, 0xA0},  {0x07, 0x5B, true, 0x5B, 0x07},
      {0xF3, 0x29, true, 0xF3, 0xF3},  {0x42, 0x30, true, 0x42, 0x42},
      {0xAD, 0x20, true, 0xAD, 0xAD},  {0xA3, 0x1D, true, 0x11, 0xA3},
      {0x26, 0x48, true, 0x26, 0x26},  // the layout has no key for it: unchanged
      {0xA2, 0x1D, false, 0xA2, 0xA2},
  };
  for (const auto& c : cases) {
    uint32_t info = Scan(c.scan) | (c.extended ? EXT : 0);
    for (int version : {2600, 2000, 1100}) {
      fakePlatform.sent.clear();
      Key(c.vk, info, version);
      ASSERT_EQ(fakePlatform.sent.size(), 2u);
      uint8_t expected = version == 2600 ? c.at2600 : c.at2000;
      EXPECT_EQ(fakePlatform.sent[0].bytes[1], expected)
          << "scan " << int(c.scan) << " ext " << c.extended << " version " << version;
      EXPECT_EQ(fakePlatform.sent[0].bytes[2], c.scan);
    }
  }
}

TEST_F(ForwardingTest, CapsLockPressedWithShiftReachesAnOldRemotePcAsTwoRecordsOncePerPress) {
  PeerVersion(1100);
  const uint32_t caps = Scan(0x3A) | KEY_PARAM_CAPS_WITH_SHIFT;
  Key(0x14, caps, 2611);
  Key(0x14, caps | KEY_PARAM_REPEAT, 2611);
  Key(0x14, caps | KEY_PARAM_REPEAT, 2611);
  // Its release is the key's own record.
  Key(0x14, caps | KEY_PARAM_REPEAT | UP, 2611);
  // An extended key at that place sends the pair as extended.
  Key(0x14, caps | EXT, 2611);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x01, 0x14, 0x3A},
                                            {0x41, 0x14, 0x3A},
                                            {0x41, 0x14, 0x3A},
                                            {0x21, 0x14, 0x3A},
                                            {0x61, 0x14, 0x3A}}));
  // This PC has had the user's own press.
  EXPECT_TRUE(fakePlatform.injected.empty());

  // The remote PC's version decides, up to 1999; from 2000 on the key goes as itself.
  const struct {
    int16_t remoteVersion;
    std::vector<Bytes> records;
  } cases[] = {{1999, {{0x01, 0x14, 0x3A}, {0x41, 0x14, 0x3A}}}, {2000, {{0x01, 0x14, 0x3A}}}};
  for (const auto& c : cases) {
    fakePlatform.sent.clear();
    PeerVersion(c.remoteVersion);
    Key(0x14, caps, 2611);
    EXPECT_EQ(Received(), c.records) << c.remoteVersion;
  }
}

TEST_F(ForwardingTest, LockKeysOtherwiseGoOutAsTheyComeAndNothingIsInjectedHere) {
  fakePlatform.mappedVk[0x46] = 0x91;
  const struct {
    int16_t remoteVersion;
    uint8_t vk;
    uint32_t info;
    Bytes record;
  } cases[] = {
      // A newer remote PC takes CapsLock with Shift as the key itself, repeats too.
      {2600, 0xF0, Scan(0x3A) | KEY_PARAM_CAPS_WITH_SHIFT, {0x01, 0xF0, 0x3A}},
      {2600, 0xF0, Scan(0x3A) | KEY_PARAM_CAPS_WITH_SHIFT | KEY_PARAM_REPEAT, {0x01, 0xF0, 0x3A}},
      {2600, 0xF0, Scan(0x3A) | KEY_PARAM_CAPS_WITH_SHIFT | KEY_PARAM_REPEAT | UP, {0x41, 0xF0, 0x3A}},
      // Without the press's Shift, CapsLock is an ordinary key on any remote PC.
      {1100, 0x14, Scan(0x3A), {0x01, 0x14, 0x3A}},
      {1100, 0x14, Scan(0x3A) | KEY_PARAM_REPEAT, {0x01, 0x14, 0x3A}},
      {1100, 0x90, Scan(0x45) | EXT, {0x21, 0x90, 0x45}},
      {1100, 0x90, Scan(0x45) | EXT | KEY_PARAM_REPEAT | UP, {0x61, 0x90, 0x45}},
      {2600, 0x91, Scan(0x46), {0x01, 0x91, 0x46}},
      {2600, 0x91, Scan(0x46) | KEY_PARAM_REPEAT | UP, {0x41, 0x91, 0x46}},
      // The bit means nothing on another key.
      {1100, 0x41, Scan(0x1E) | KEY_PARAM_CAPS_WITH_SHIFT, {0x01, 0x41, 0x1E}},
      // Neither Pause nor Ctrl+Break on the ScrollLock key is corrected into a lock key.
      {2600, 0x13, Scan(0x45), {0x01, 0x13, 0x45}},
      {2600, 0x03, Scan(0x46) | EXT, {0x21, 0x03, 0x46}},
  };
  for (const auto& c : cases) {
    fakePlatform.sent.clear();
    PeerVersion(c.remoteVersion);
    Key(c.vk, c.info, 2611);
    EXPECT_EQ(Received(), std::vector<Bytes>{c.record}) << std::hex << int(c.vk) << " " << c.info;
  }
  EXPECT_TRUE(fakePlatform.injected.empty());
}

TEST_F(ForwardingTest, OldLocalPcReleasesTheWindowsKeyEarly) {
  const uint32_t win = Scan(0x5B) | EXT;
  Key(0x5B, win, 1100);
  Key(0x45, Scan(0x12), 1100);
  Key(0x45, Scan(0x12) | UP, 1100);
  Key(0x5B, win | UP, 1100);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x21, 0x5B, 0x5B},
                                            {0x01, 0x45, 0x12},
                                            {0x41, 0x45, 0x12},
                                            {0x61, 0x5B, 0x5B},
                                            {0x61, 0x5B, 0x5B}}));
  EXPECT_EQ(heldWinKey, 0);

  // A repeat of the held key sends the release in its place.
  fakePlatform.sent.clear();
  Key(0x5C, Scan(0x5C) | EXT, 1100);
  Key(0x5C, Scan(0x5C) | EXT, 1100);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x21, 0x5C, 0x5C}, {0x61, 0x5C, 0x5C}}));

  // From version 2000 on the keys go out as they come.
  fakePlatform.sent.clear();
  Key(0x5B, win, 2611);
  Key(0x45, Scan(0x12), 2611);
  Key(0x45, Scan(0x12) | UP, 2611);
  Key(0x5B, win | UP, 2611);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x21, 0x5B, 0x5B},
                                            {0x01, 0x45, 0x12},
                                            {0x41, 0x45, 0x12},
                                            {0x61, 0x5B, 0x5B}}));
}

TEST_F(ForwardingTest, RepeatedMovesAreDroppedButButtonsAtThatPositionAreNot) {
  Mouse(0x200, (200u << 16) | 100u, 2611);
  Mouse(0x200, (200u << 16) | 100u, 2611);
  Mouse(0x201, (200u << 16) | 100u, 2611);
  Mouse(0x202, (200u << 16) | 100u, 2611);
  Mouse(0x200, (200u << 16) | 101u, 2611);
  Mouse(0x20A, 0xFF880000u, 2611);
  Mouse(0x200, 0x0000FFFFu, 2611);  // -1, 0
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x80, 100, 0, 200, 0},
                                            {0x81, 100, 0, 200, 0},
                                            {0x82, 100, 0, 200, 0},
                                            {0x80, 101, 0, 200, 0},
                                            {0x8A, 0, 0, 0x88, 0xFF},
                                            {0x80, 0xFF, 0xFF, 0, 0}}));
  EXPECT_EQ(lastMouseX, 0xFFFF);
  EXPECT_EQ(lastMouseY, 0);
}

TEST_F(ForwardingTest, AMoveANewerOneWaitsBehindIsSkippedButButtonsNeverAre) {
  // Queued together, as when the sends fall behind, then taken.
  const uint32_t at = (21u << 16) | 11u;
  const uint32_t burst[][2] = {{0x200, (20u << 16) | 10u}, {0x200, at}, {0x201, at}, {0x202, at}, {0x200, at}};
  for (const auto& event : burst) TakeHookInput(HOOK_SINK_MOUSE, event[0], event[1]);
  SenderTakeWaiting(2611);
  // The first move is stale; the last is where the pointer already is.
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x80, 11, 0, 21, 0}, {0x81, 11, 0, 21, 0}, {0x82, 11, 0, 21, 0}}));

  // A control event between two moves keeps the first: it must reach the PCs
  // linked before the event.
  fakePlatform.sent.clear();
  TakeHookInput(HOOK_SINK_MOUSE, 0x200, (30u << 16) | 30u);
  ASSERT_TRUE(QueueControl({INPUT_LINK, 2, 0, 13}));
  TakeHookInput(HOOK_SINK_MOUSE, 0x200, (31u << 16) | 31u);
  SenderTakeWaiting(2611);
  ASSERT_EQ(fakePlatform.sent.size(), 5u);
  EXPECT_EQ(fakePlatform.sent[0].bytes, (Bytes{0x80, 30, 0, 30, 0}));
  EXPECT_EQ(fakePlatform.sent[4].socket, 13u);
}

TEST_F(ForwardingTest, SaverGuardDropsInputAfterTheTimeOutUntilTheCursorMoves) {
  saverActive = 1;
  saverTimeout = 60;
  guardTick = 1000;
  fakePlatform.cursorX = 10;
  fakePlatform.cursorY = 20;

  fakePlatform.tick = 61000;  // exactly the time-out: still passes
  Mouse(0x201, 0, 2500);
  EXPECT_EQ(Received().size(), 1u);

  fakePlatform.sent.clear();
  fakePlatform.tick = 61001;
  Mouse(0x201, 0, 2500);                    // a click: dropped
  Mouse(0x200, (20u << 16) | 10u, 2500);    // first move: sampled, dropped
  EXPECT_EQ(guardSampled, 1u);
  Mouse(0x200, (20u << 16) | 10u, 2500);    // cursor where it was: dropped
  EXPECT_TRUE(fakePlatform.sent.empty());

  fakePlatform.cursorX = 11;
  fakePlatform.tick = 70000;
  Mouse(0x200, (20u << 16) | 11u, 2500);    // moved: sent, time-out restarts
  Mouse(0x201, (20u << 16) | 11u, 2500);
  EXPECT_EQ(Received(), (std::vector<Bytes>{{0x80, 11, 0, 20, 0}, {0x81, 11, 0, 20, 0}}));
  EXPECT_EQ(guardTick, 70000u);
  EXPECT_EQ(guardSampled, 0u);

  // From version 2510 on, and with the saver off, there is no guard.
  fakePlatform.sent.clear();
  fakePlatform.tick = 200000;
  Mouse(0x201, 0, 2510);
  saverActive = 0;
  Mouse(0x201, 0, 2500);
  EXPECT_EQ(Received().size(), 2u);
}

TEST_F(ForwardingTest, SaverGuardCopesWithTheTickWrappingAndLongTimeOuts) {
  saverActive = 1;
  saverTimeout = 5000000;  // seconds: more milliseconds than 32 bits hold
  guardTick = 0xFFFFFF00u;
  fakePlatform.tick = 0x100;  // 512 ms later, across the wrap
  Mouse(0x201, 0, 2500);
  EXPECT_EQ(Received().size(), 1u);
}

}  // namespace
