// The availability check's drivers, on fake workers and fake time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check_driver.h"
#include "local_links_fakes.h"
#include "remote_table.h"

namespace {

class AvailabilityCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLinksFakes();
    ClearRemoteNames();
    ResetRemoteRuntime();
    checkDone = 0;
    checkRunning.store(0);
  }
  static void Register(int count) {
    for (int i = 0; i < count; ++i) AddRemoteName(("PC-" + std::string(1, static_cast<char>('A' + i))).c_str());
    ResetRemoteRuntime();
  }
  static size_t Position(const std::string& event) {
    return std::find(fakes.events.begin(), fakes.events.end(), event) - fakes.events.begin();
  }
  static void ExpectWorkersHandedBack(int count) {
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(checking[i].load(), 0);
      EXPECT_EQ(checkThread[i], nullptr);
    }
  }
};

TEST_F(AvailabilityCheck, NothingRegisteredStartsNothing) {
  reachableCount = 5;
  RunAvailabilityCheck();
  EXPECT_EQ(reachableCount, 0);
  reachableCount = 5;
  bool silent[TABLE_SLOTS];
  RecheckReachable(silent);
  EXPECT_EQ(reachableCount, 0);
  EXPECT_TRUE(fakes.events.empty());
  EXPECT_EQ(checkDone, 0);
}

TEST_F(AvailabilityCheck, FullCheckMarksTheAnsweringRemotes) {
  Register(4);
  const bool answers[] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    fakes.answers[i] = answers[i];
    fakes.durationMs[i] = answers[i] ? 60 : 2000;
    reachable[i] = answers[i] ? NOT_REACHABLE : REACHABLE;  // stale results of an earlier check
  }

  RunAvailabilityCheck();

  for (int i = 0; i < 4; ++i) EXPECT_EQ(reachable[i], answers[i] ? REACHABLE : NOT_REACHABLE) << i;
  EXPECT_EQ(reachableCount, 2);
  EXPECT_EQ(checkDone, 1);
  EXPECT_EQ(checkRunning.load(), 0);
  ExpectWorkersHandedBack(4);
  EXPECT_TRUE(fakes.errors.empty());
  // The dialog comes first and goes last; every worker is running before the first is awaited.
  EXPECT_EQ(fakes.events.front(), "wait-start");
  EXPECT_LT(Position("wait-show"), Position("start 0"));
  EXPECT_EQ(fakes.events.back(), "wait-end");
  EXPECT_LT(Position("start 3"), Position("release 0"));
  EXPECT_EQ(fakes.mostRunning, 4);
  EXPECT_EQ(CountEvents("wait-end"), 1);
}

TEST_F(AvailabilityCheck, TwentySilentRemotesAreWaitedForTogether) {
  Register(20);
  for (int i = 0; i < 20; ++i) {
    fakes.answers[i] = false;
    fakes.durationMs[i] = 2000;
  }
  RunAvailabilityCheck();
  EXPECT_EQ(fakes.mostRunning, 20);
  EXPECT_EQ(reachableCount, 0);
  ExpectWorkersHandedBack(20);
}

TEST_F(AvailabilityCheck, ACompletedCheckIsNotRepeated) {
  Register(2);
  checkDone = 1;
  reachable[0] = REACHABLE;
  reachableCount = 1;
  RunAvailabilityCheck();
  EXPECT_TRUE(fakes.events.empty());
  EXPECT_EQ(reachable[0], REACHABLE);
  EXPECT_EQ(reachable[1], NOT_REACHABLE);
  EXPECT_EQ(reachableCount, 1);

  checkDone = 0;
  fakes.answers[0] = false;
  RunAvailabilityCheck();
  EXPECT_EQ(reachable[0], NOT_REACHABLE);
  EXPECT_EQ(reachable[1], REACHABLE);
  EXPECT_EQ(reachableCount, 1);
}

TEST_F(AvailabilityCheck, AWorkerThatCannotStartIsNotReachableAndNotAwaited) {
  Register(3);
  fakes.unstartable[1] = true;
  reachable[1] = REACHABLE;
  RunAvailabilityCheck();
  EXPECT_EQ(reachable[0], REACHABLE);
  EXPECT_EQ(reachable[1], NOT_REACHABLE);
  EXPECT_EQ(reachable[2], REACHABLE);
  EXPECT_EQ(reachableCount, 2);
  ExpectWorkersHandedBack(3);
}

TEST_F(AvailabilityCheck, RecheckAsksOnlyTheReachableAndReportsTheSilent) {
  Register(5);
  const uint8_t before[] = {REACHABLE, NOT_REACHABLE, REACHABLE, REACHABLE, REACHABLE};
  for (int i = 0; i < 5; ++i) reachable[i] = before[i];
  fakes.answers[2] = false;
  fakes.unstartable[4] = true;  // counts as not answering
  fakes.durationMs[3] = 2000;

  bool silent[TABLE_SLOTS];
  silent[7] = true;  // an earlier answer does not linger
  RecheckReachable(silent);

  const uint8_t after[] = {REACHABLE, NOT_REACHABLE, NOT_REACHABLE, REACHABLE, NOT_REACHABLE};
  const bool reported[] = {false, false, true, false, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(reachable[i], after[i]) << i;
    EXPECT_EQ(silent[i], reported[i]) << i;
  }
  EXPECT_FALSE(silent[7]);
  EXPECT_EQ(reachableCount, 2);
  EXPECT_EQ(CountEvents("start 1"), 0);
  EXPECT_EQ(CountEvents("wait-"), 0);
  // The boxes are the caller's, one at a time: a box's nested message loop may
  // end the attempt, after which no further box is due.
  EXPECT_TRUE(fakes.errors.empty());
  ReportNoAnswer(2);
  ASSERT_EQ(fakes.errors.size(), 1u);
  EXPECT_EQ(fakes.errors[0], "【 PC-C 】から応答がありません");
  // The count is final before the first box.
  EXPECT_EQ(fakes.countAtError[0], 2);
  ExpectWorkersHandedBack(5);
}

TEST_F(AvailabilityCheck, RecheckWithNothingReachableChecksNothing) {
  Register(3);
  reachableCount = 3;
  bool silent[TABLE_SLOTS];
  RecheckReachable(silent);
  EXPECT_EQ(reachableCount, 0);
  EXPECT_TRUE(fakes.events.empty());
  EXPECT_EQ(std::count(silent, silent + TABLE_SLOTS, true), 0);
}

// At the program's end only a check still marked running has a wait thread to let go.
TEST_F(AvailabilityCheck, StopLetsTheWaitThreadGoOnlyWhileACheckRuns) {
  StopAvailabilityCheck();
  EXPECT_TRUE(fakes.events.empty());
  checkRunning.store(1);
  StopAvailabilityCheck();
  EXPECT_EQ(fakes.events, std::vector<std::string>{"wait-release"});
  EXPECT_EQ(checkRunning.load(), 0);
}

}  // namespace
