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

// Queues as the hook's sink (input) or the GUI thread (control) would,
// waiting while the queue is full.
void Queue(const InputEvent& event) {
  const bool control = event.kind == INPUT_LINK || event.kind == INPUT_BYE || event.kind == INPUT_END;
  while (!(control ? QueueControl(event, false) : QueueInput(event))) std::this_thread::yield();
}

// A sender and its send threads running for one test.
class Pool {
 public:
  // keepInput: a restart within a connection, which keeps what waits.
  explicit Pool(int threads, bool keepInput = false) {
    PrepareWakes();
    if (!keepInput) DiscardQueuedInput();
    const int count = FanOutStart(threads);
    for (int t = 0; t < count; ++t) sendThreads_.emplace_back(SendThreadRun, t);
    sender_ = std::thread(SenderRun, 2611);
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
// the same as every PC linked before it, and nothing after the stop.
TEST_F(FanOutTest, PcsLinkedWhileTheHookQueuesGetTheSameRecordsFromTheirLinkOn) {
  Pool pool(8);
  Queue(Link(0, FIRST_SOCKET));
  constexpr int KEYS = 4000;
  std::atomic<int> queued{0};
  std::thread hook([&] {
    for (int i = 0; i < KEYS; ++i) {
      Queue(Key(static_cast<uint8_t>(0x41 + i % 26), (i & 1) != 0));
      queued.store(i + 1, std::memory_order_relaxed);
    }
    Queue({INPUT_STOP, 0, 0, 0});
    Queue(Key(0x5A, false));
  });
  for (uint32_t pc = 1; pc < 20; ++pc) {
    while (queued.load(std::memory_order_relaxed) < static_cast<int>(pc) * KEYS / 25) std::this_thread::yield();
    Queue(Link(pc, FIRST_SOCKET + pc));
  }
  hook.join();
  pool.End();

  auto byPc = ByPc();
  ASSERT_EQ(byPc.size(), 20u);
  const std::vector<Bytes>& first = byPc[FIRST_SOCKET];
  ASSERT_EQ(first.size(), KEYS + 1u);
  EXPECT_EQ(first.back(), BYE);
  EXPECT_NE(first[first.size() - 2], (Bytes{0x01, 0x5A, 0x1E})) << "the key after the stop";
  for (const auto& pc : byPc) {
    const std::vector<Bytes>& got = pc.second;
    ASSERT_LE(got.size(), first.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), first.end() - static_cast<long>(got.size())))
        << "socket " << pc.first << " is not a tail of the first PC's records";
    EXPECT_GT(got.size(), 1u) << "socket " << pc.first;
  }
}

// A PC joining restarts the sender: input queued meanwhile goes out after the
// restart, to the links given before it, the joined PC included.
TEST_F(FanOutTest, InputQueuedWhileTheSenderRestartsGoesToTheNewLinks) {
  {
    Pool before(2);
    Queue(Link(0, FIRST_SOCKET));
    Queue(Key(0x41, false));
    before.End(INPUT_END);
  }
  Queue(Key(0x41, true));
  for (uint32_t pc = 0; pc < 2; ++pc) ASSERT_TRUE(QueueControl(Link(pc, FIRST_SOCKET + pc), true));
  Pool after(2, true);
  after.End();
  auto byPc = ByPc();
  EXPECT_EQ(byPc[FIRST_SOCKET], (std::vector<Bytes>{{0x01, 0x41, 0x1E}, {0x41, 0x41, 0x1E}, BYE}));
  EXPECT_EQ(byPc[FIRST_SOCKET + 1], (std::vector<Bytes>{{0x41, 0x41, 0x1E}, BYE}));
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
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool open = false;
  fakePlatform.sendHook = [&](Socket s) {
    if (s != FIRST_SOCKET) return;
    std::unique_lock<std::mutex> hold(gateLock);
    gateChanged.wait(hold, [&] { return open; });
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
  {
    std::lock_guard<std::mutex> hold(gateLock);
    open = true;
  }
  gateChanged.notify_all();
  pool.End();
  auto byPc = ByPc();
  for (Socket s = FIRST_SOCKET; s < FIRST_SOCKET + 8; ++s) EXPECT_EQ(byPc[s].size(), KEYS + 1u) << s;
}

TEST_F(FanOutTest, ADrainReturnsOnlyOnceTheLastSendHasEnded) {
  fakePlatform.sendHook = [](Socket) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  PrepareWakes();
  FanOutStart(2);
  std::thread first(SendThreadRun, 0);
  std::thread second(SendThreadRun, 1);
  const Socket sockets[2] = {FIRST_SOCKET, FIRST_SOCKET + 1};
  FanOutRecord(BYE.data(), 3, sockets, 2);
  FanOutDrain();
  EXPECT_EQ(SentSoFar().size(), 2u);
  FanOutStop();
  first.join();
  second.join();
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
