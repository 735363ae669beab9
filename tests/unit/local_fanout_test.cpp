// The sender and its send threads: what each remote PC receives when input is
// queued from one thread, decided on the sender and sent by a pool of threads.
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "forwarding.h"
#include "hook_contract.h"
#include "local_fakes.h"
#include "local_state.h"
#include "sender.h"
#include "spsc_ring.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t UP = 1u << 31;
constexpr Socket FIRST_SOCKET = 100;
const Bytes BYE = {0, 0, 0};

InputEvent Key(uint8_t vk, bool up) { return {INPUT_KEY_EVENT, vk, (0x1Eu << 16) | (up ? UP : 0u), 0}; }
InputEvent Mouse(uint32_t message, uint16_t x, uint16_t y) {
  return {INPUT_MOUSE_EVENT, message, (static_cast<uint32_t>(y) << 16) | x, 0};
}
InputEvent Link(uint32_t entry, Socket s) { return {INPUT_LINK, entry, 0, s}; }

// The input queue's end: waits while it is as full as it may be for a press,
// so that a test which means no drop sees none.
void WaitForRoom() {
  while (RingCount(inputQueue) >= INPUT_QUEUE_LENGTH - INPUT_RESERVE) std::this_thread::yield();
}

// Queues as the hook's sink (input) or the GUI thread (control) would.
void Queue(const InputEvent& event) {
  switch (event.kind) {
    case INPUT_KEY_EVENT:
      WaitForRoom();
      TakeHookInput(HOOK_SINK_KEY, event.code, event.info);
      break;
    case INPUT_MOUSE_EVENT:
      WaitForRoom();
      TakeHookInput(HOOK_SINK_MOUSE, event.code, event.info);
      break;
    case INPUT_STOP:
      TakeHookInput(HOOK_SINK_END, 0, SWITCH_END);
      break;
    default:
      while (!QueueControl(event)) std::this_thread::yield();
      break;
  }
}

// A sender and its send threads running for one test, the connection active.
class Pool {
 public:
  explicit Pool(int threads) {
    PrepareWakes();
    SenderBegin();
    const int count = FanOutStart(threads);
    for (int t = 0; t < count; ++t) sendThreads_.emplace_back(SendThreadRun, t);
    sender_ = std::thread(SenderRun, 2611);
    Queue({INPUT_CONNECTED, 0, 0, NO_SOCKET});
  }
  // Queues the Bye (or the end without one) and waits for the sender, which
  // returns once all is sent.
  void End(uint8_t kind = INPUT_BYE) {
    Queue({kind, 0, 0, 0});
    sender_.join();
    endedWithSender_ = SentSoFar().size();
    for (auto& thread : sendThreads_) thread.join();
  }
  size_t SentWhenSenderEnded() const { return endedWithSender_; }

 private:
  std::thread sender_;
  std::vector<std::thread> sendThreads_;
  size_t endedWithSender_ = 0;
};

class FanOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ResetLocalState();
    ResetForwarding();
    connected = 1;
    remotePlatformVersion = 2611;
  }

  std::map<Socket, std::vector<Bytes>> ByPc() {
    std::map<Socket, std::vector<Bytes>> byPc;
    for (const SentRecord& record : fakePlatform.sent) byPc[record.socket].push_back(record.bytes);
    return byPc;
  }
};

// Holds the sends that pass it until it is opened.
class Gate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

bool IsMove(const Bytes& record) { return record.size() == 5 && record[0] == 0x80; }

// A burst of keys, buttons and moves; the keys and buttons expected in order.
std::vector<InputEvent> Burst(int events, std::vector<Bytes>* keysAndButtons, Bytes* lastMove) {
  std::vector<InputEvent> burst;
  uint32_t seed = 12345;
  uint16_t x = 0;
  for (int i = 0; i < events; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 10;
    if (pick == 0) {
      const uint8_t vk = static_cast<uint8_t>(0x41 + (seed >> 8) % 26);
      burst.push_back(Key(vk, false));
      burst.push_back(Key(vk, true));
      keysAndButtons->push_back({0x01, vk, 0x1E});
      keysAndButtons->push_back({0x41, vk, 0x1E});
    } else if (pick == 1) {
      burst.push_back(Mouse(0x201, x, 7));
      burst.push_back(Mouse(0x202, x, 7));
    } else {
      ++x;
      burst.push_back(Mouse(0x200, x, 7));
    }
  }
  ++x;
  burst.push_back(Mouse(0x200, x, 7));
  uint8_t record[MOUSE_RECORD_LEN];
  BuildMouseRecord(record, sizeof record, 0, (7u << 16) | x);
  *lastMove = Bytes(record, record + sizeof record);
  return burst;
}

struct PoolCase {
  int pcs;
  int threads;
  bool slowPc;  // the first PC's sends are slow, so moves pile up and are merged
};

TEST_F(FanOutTest, EveryPcGetsTheSameRecordsInTheSameOrderWithTheByeLast) {
  const PoolCase cases[] = {{1, 1, false}, {20, 8, false}, {20, 1, false}, {3, 8, false}, {20, 8, true}};
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pcs << " PCs, " << c.threads << " threads, slow " << c.slowPc);
    SetUp();
    if (c.slowPc) {
      fakePlatform.sendHook = [](Socket s) {
        if (s == FIRST_SOCKET) std::this_thread::sleep_for(std::chrono::microseconds(50));
      };
    }
    std::vector<Bytes> keysAndButtons;
    Bytes lastMove;
    const std::vector<InputEvent> burst = Burst(6000, &keysAndButtons, &lastMove);
    Pool pool(c.threads);
    for (int i = 0; i < c.pcs; ++i) Queue(Link(static_cast<uint32_t>(i), FIRST_SOCKET + i));
    size_t moves = 0;
    for (const InputEvent& event : burst) {
      Queue(event);
      if (event.kind == INPUT_MOUSE_EVENT && event.code == 0x200) ++moves;
    }
    pool.End();
    EXPECT_EQ(pool.SentWhenSenderEnded(), fakePlatform.sent.size());

    auto byPc = ByPc();
    ASSERT_EQ(byPc.size(), static_cast<size_t>(c.pcs));
    const std::vector<Bytes>& first = byPc.begin()->second;
    for (const auto& pc : byPc) EXPECT_EQ(pc.second, first) << "socket " << pc.first;
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first.back(), BYE);
    EXPECT_EQ(first[first.size() - 2], lastMove);

    std::vector<Bytes> keys;
    size_t movesSent = 0;
    for (const Bytes& record : first) {
      if (record.size() == 3 && record != BYE) keys.push_back(record);
      if (IsMove(record)) ++movesSent;
    }
    EXPECT_EQ(keys, keysAndButtons);
    size_t buttons = 0;
    for (const Bytes& record : first) buttons += record.size() == 5 && !IsMove(record);
    size_t buttonsQueued = 0;
    for (const InputEvent& event : burst) buttonsQueued += event.kind == INPUT_MOUSE_EVENT && event.code != 0x200;
    EXPECT_EQ(buttons, buttonsQueued);
    if (c.slowPc) {
      EXPECT_LT(movesSent, moves) << "the moves behind the slow PC were merged";
    }
  }
}

TEST_F(FanOutTest, NothingAfterTheStopMarkerIsSentAndTheByeStillIs) {
  Pool pool(4);
  Queue(Link(0, FIRST_SOCKET));
  Queue(Link(1, NO_SOCKET));
  Queue(Key(0x41, false));
  Queue(Link(2, FIRST_SOCKET + 2));
  Queue(Key(0x41, true));
  Queue({INPUT_STOP, 0, 0, 0});
  Queue(Key(0x42, false));
  Queue(Mouse(0x200, 5, 5));
  pool.End();
  auto byPc = ByPc();
  EXPECT_EQ(byPc.count(FIRST_SOCKET + 1), 0u);
  EXPECT_EQ(byPc[FIRST_SOCKET], (std::vector<Bytes>{{0x01, 0x41, 0x1E}, {0x41, 0x41, 0x1E}, BYE}));
  EXPECT_EQ(byPc[FIRST_SOCKET + 2], (std::vector<Bytes>{{0x41, 0x41, 0x1E}, BYE}));
}

// The hook thread queues input while the GUI thread links PCs one by one, as
// when PCs accept during typing: each PC gets the records from its link on,
// the same as every PC linked before it, and nothing after the stop. The hook
// waits at each PC's turn, so the link falls at a known place while the sender
// goes on taking what is queued.
TEST_F(FanOutTest, PcsLinkedWhileTheHookQueuesGetTheSameRecordsFromTheirLinkOn) {
  Pool pool(8);
  Queue(Link(0, FIRST_SOCKET));
  constexpr int PCS = 20;
  constexpr int KEYS = 4000;
  constexpr int STEP = KEYS / 25;
  std::atomic<int> queued{0};
  std::atomic<int> linked{1};
  std::thread hook([&] {
    for (int i = 0; i < KEYS; ++i) {
      if (i % STEP == 0 && i / STEP < PCS) {
        queued.store(i, std::memory_order_release);
        while (linked.load(std::memory_order_acquire) <= i / STEP) std::this_thread::yield();
      }
      Queue(Key(static_cast<uint8_t>(0x41 + i % 26), (i & 1) != 0));
    }
    Queue({INPUT_STOP, 0, 0, 0});
    Queue(Key(0x5A, false));
  });
  for (int pc = 1; pc < PCS; ++pc) {
    while (queued.load(std::memory_order_acquire) < pc * STEP) std::this_thread::yield();
    Queue(Link(static_cast<uint32_t>(pc), FIRST_SOCKET + pc));
    linked.store(pc + 1, std::memory_order_release);
  }
  hook.join();
  pool.End();

  auto byPc = ByPc();
  ASSERT_EQ(byPc.size(), static_cast<size_t>(PCS));
  const std::vector<Bytes>& first = byPc[FIRST_SOCKET];
  ASSERT_EQ(first.size(), KEYS + 1u);
  EXPECT_EQ(first.back(), BYE);
  for (int pc = 0; pc < PCS; ++pc) {
    const std::vector<Bytes>& got = byPc[FIRST_SOCKET + pc];
    ASSERT_EQ(got.size(), KEYS - pc * STEP + 1u) << "PC " << pc;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), first.end() - static_cast<long>(got.size())))
        << "PC " << pc << " got records the first PC did not, or in another order";
  }
}

// The GUI thread is held between a control event's stamp and its push while
// the hook queues a key: the key comes after the stamp, so the PC the event
// links gets it too, although the sender could have taken it first.
TEST_F(FanOutTest, InputQueuedWhileALinkIsStampedGoesToTheLinkedPc) {
  Pool pool(2);
  Queue(Link(0, FIRST_SOCKET));
  bool held = false;
  fakePlatform.stampHook = [&held] {
    if (held) return;  // only the link's stamp
    held = true;
    std::thread hook([] { Queue(Key(0x41, false)); });
    hook.join();
    // Time for the sender to take the key, were it let.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (SentSoFar().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  };
  Queue(Link(1, FIRST_SOCKET + 1));
  pool.End();
  auto byPc = ByPc();
  EXPECT_EQ(byPc[FIRST_SOCKET], (std::vector<Bytes>{{0x01, 0x41, 0x1E}, BYE}));
  EXPECT_EQ(byPc[FIRST_SOCKET + 1], (std::vector<Bytes>{{0x01, 0x41, 0x1E}, BYE}));
}

// A send thread stalls while the user goes on typing and moving far beyond
// what the queues hold: moves and presses may be dropped, but every release
// whose press went out follows, and the end too, so nothing stays held.
TEST_F(FanOutTest, AFullQueueNeverLosesARelease) {
  Gate gate;
  fakePlatform.sendHook = [&](Socket s) {
    if (s != FIRST_SOCKET) return;
    gate.Pass();
  };
  Pool pool(2);
  Queue(Link(0, FIRST_SOCKET));
  Queue(Link(1, FIRST_SOCKET + 1));
  // The hook never waits: everything goes in as the sink takes it.
  auto press = [](uint8_t vk, bool up) { TakeHookInput(HOOK_SINK_KEY, vk, (0x1Eu << 16) | (up ? UP : 0u)); };
  press(0x10, false);  // Shift, held through the whole burst
  TakeHookInput(HOOK_SINK_MOUSE, 0x201, 0);
  for (int i = 0; i < 3 * static_cast<int>(INPUT_QUEUE_LENGTH); ++i) {
    TakeHookInput(HOOK_SINK_MOUSE, 0x200, static_cast<uint32_t>(i & 0x7FFF));
    press(static_cast<uint8_t>(0x41 + i % 26), false);
    press(static_cast<uint8_t>(0x41 + i % 26), true);
  }
  ASSERT_GE(RingCount(inputQueue), INPUT_QUEUE_LENGTH - INPUT_RESERVE) << "the queue ran full";
  TakeHookInput(HOOK_SINK_MOUSE, 0x202, 0);
  press(0x10, true);
  TakeHookInput(HOOK_SINK_END, 0, SWITCH_END);
  press(0x70, false);  // after the end: never sent
  gate.Open();
  pool.End();

  auto byPc = ByPc();
  ASSERT_EQ(byPc.size(), 2u);
  EXPECT_EQ(byPc[FIRST_SOCKET], byPc[FIRST_SOCKET + 1]);
  std::map<uint8_t, bool> keyHeld;
  bool buttonHeld = false;
  for (const Bytes& record : byPc[FIRST_SOCKET]) {
    if (record.size() == 3 && record != BYE) {
      keyHeld[record[1]] = (record[0] & 0x40) == 0;
      EXPECT_NE(record[1], 0x70) << "a key after the end was sent";
    }
    if (record.size() == 5 && record[0] == 0x81) buttonHeld = true;
    if (record.size() == 5 && record[0] == 0x82) buttonHeld = false;
  }
  for (const auto& key : keyHeld) EXPECT_FALSE(key.second) << "key " << std::hex << int(key.first) << " left held";
  EXPECT_FALSE(buttonHeld) << "the left button left held";
  EXPECT_EQ(byPc[FIRST_SOCKET].back(), BYE);
}

TEST_F(FanOutTest, AnEndWithoutByeSendsAllQueuedBeforeTheSenderReturns) {
  fakePlatform.sendHook = [](Socket) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  Pool pool(2);
  Queue(Link(0, FIRST_SOCKET));
  Queue(Link(1, FIRST_SOCKET + 1));
  for (int i = 0; i < 10; ++i) Queue(Key(0x41, (i & 1) != 0));
  pool.End(INPUT_END);
  EXPECT_EQ(pool.SentWhenSenderEnded(), 20u);
  auto byPc = ByPc();
  EXPECT_EQ(byPc[FIRST_SOCKET].size(), 10u);
  EXPECT_EQ(byPc[FIRST_SOCKET].back(), (Bytes{0x41, 0x41, 0x1E}));
}

TEST_F(FanOutTest, AStuckPcHoldsUpOnlyItsOwnThread) {
  Gate gate;
  fakePlatform.sendHook = [&](Socket s) {
    if (s != FIRST_SOCKET) return;
    gate.Pass();
  };
  Pool pool(4);
  for (uint32_t i = 0; i < 8; ++i) Queue(Link(i, FIRST_SOCKET + i));
  constexpr int KEYS = 50;
  for (int i = 0; i < KEYS; ++i) Queue(Key(0x41, (i & 1) != 0));
  // The PCs of the other threads get every key while the first PC's send is
  // stuck (the fifth PC shares its thread and waits behind it).
  auto othersDone = [] {
    std::map<Socket, int> counts;
    for (const SentRecord& record : SentSoFar()) ++counts[record.socket];
    for (Socket s = FIRST_SOCKET + 1; s < FIRST_SOCKET + 8; ++s) {
      if ((s - FIRST_SOCKET) % 4 != 0 && counts[s] != KEYS) return false;
    }
    return counts[FIRST_SOCKET] == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    done = othersDone();
    if (!done) std::this_thread::yield();
  }
  EXPECT_TRUE(done);
  gate.Open();
  pool.End();
  auto byPc = ByPc();
  for (Socket s = FIRST_SOCKET; s < FIRST_SOCKET + 8; ++s) EXPECT_EQ(byPc[s].size(), KEYS + 1u) << s;
}

TEST_F(FanOutTest, ADrainReturnsOnlyOnceTheLastSendHasEnded) {
  Gate gate;
  std::atomic<int> sending{0};
  fakePlatform.sendHook = [&](Socket s) {
    if (s != FIRST_SOCKET + 1) return;
    sending.store(1);
    gate.Pass();
  };
  PrepareWakes();
  FanOutStart(2);
  std::thread first(SendThreadRun, 0);
  std::thread second(SendThreadRun, 1);
  const Socket sockets[2] = {FIRST_SOCKET, FIRST_SOCKET + 1};
  FanOutRecord(BYE.data(), 3, sockets, 2);
  std::atomic<bool> drained{false};
  std::thread drain([&] {
    FanOutDrain();
    drained.store(true);
  });
  while (sending.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(drained.load()) << "the drain returned while a send was under way";
  gate.Open();
  drain.join();
  EXPECT_EQ(SentSoFar().size(), 2u);
  FanOutStop();
  first.join();
  second.join();
}

// Each drain races the last pop of its record: a wake-up lost there leaves
// the sender asleep for good (ctest's time-out fails the test).
TEST_F(FanOutTest, ManyDrainsInARowEachReturn) {
  PrepareWakes();
  FanOutStart(2);
  std::thread first(SendThreadRun, 0);
  std::thread second(SendThreadRun, 1);
  const Socket sockets[2] = {FIRST_SOCKET, FIRST_SOCKET + 1};
  constexpr int ROUNDS = 20000;
  for (int i = 0; i < ROUNDS; ++i) {
    FanOutRecord(BYE.data(), 3, sockets, 2);
    FanOutDrain();
  }
  FanOutStop();
  first.join();
  second.join();
  EXPECT_EQ(SentSoFar().size(), 2u * ROUNDS);
}

TEST(SpscRing, RefusesWhenFullAndWakesOnlyASleepingReader) {
  SpscRing<int, 4> ring;
  bool wake = true;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(RingPush(ring, i, &wake));
    EXPECT_FALSE(wake);
  }
  EXPECT_FALSE(RingPush(ring, 9, &wake));
  EXPECT_FALSE(RingMaySleep(ring)) << "items wait";
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(RingPeek(ring, 0), nullptr);
    EXPECT_EQ(*RingPeek(ring, 0), i);
    RingPop(ring);
  }
  EXPECT_EQ(RingPeek(ring, 0), nullptr);
  ASSERT_TRUE(RingMaySleep(ring));
  ASSERT_TRUE(RingPush(ring, 5, &wake));
  EXPECT_TRUE(wake);
  ASSERT_TRUE(RingPush(ring, 6, &wake));
  EXPECT_FALSE(wake) << "one wake per sleep";
  EXPECT_EQ(*RingPeek(ring, 1), 6);
}

}  // namespace
