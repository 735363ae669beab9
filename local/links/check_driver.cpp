// The availability check's drivers.
#include "check_driver.h"

#include <stdio.h>

#include "check_seam.h"
#include "remote_table.h"

uint8_t checkDone;
std::atomic<uint8_t> checkRunning;

constexpr unsigned DIALOG_GRACE_MS = 100;
constexpr unsigned WORKER_SPACING_MS = 10;
constexpr unsigned POLL_MS = 1;

void PublishCheckResult(int i, bool answered) {
  if (answered) reachable[i] = REACHABLE;
  checking[i].store(0, std::memory_order_release);
}

// Marks entry i as under check and starts its worker; a worker that cannot be
// started is not waited for and leaves the entry as it is.
static void StartWorker(int i) {
  checking[i].store(1, std::memory_order_relaxed);
  if (!StartCheckWorker(i)) checking[i].store(0, std::memory_order_relaxed);
  PauseMilliseconds(WORKER_SPACING_MS);
}

// Waits until worker i has published its result, then lets its handle go.
static void AwaitWorker(int i) {
  while (checking[i].load(std::memory_order_acquire) == 1) PauseMilliseconds(POLL_MS);
  ReleaseCheckWorker(i);
  checking[i].store(0, std::memory_order_relaxed);
}

void RunAvailabilityCheck() {
  if (remoteCount == 0) {
    reachableCount = 0;
    return;
  }
  if (checkDone) return;
  reachableCount = 0;
  checkRunning.store(1);
  StartWaitDialog();
  PauseMilliseconds(DIALOG_GRACE_MS);
  ShowWaitDialog();

  const int live = LiveEntries();
  for (int i = 0; i < live; ++i) {
    checking[i].store(0, std::memory_order_relaxed);
    checkThread[i] = nullptr;
    reachable[i] = NOT_REACHABLE;
  }
  for (int i = 0; i < live; ++i) StartWorker(i);
  for (int i = 0; i < live; ++i) AwaitWorker(i);

  uint8_t count = 0;
  for (int i = 0; i < live; ++i) {
    if (reachable[i] == REACHABLE) ++count;
  }
  reachableCount = count;
  checkDone = 1;
  EndWaitDialog();
  checkRunning.store(0);
}

void StopAvailabilityCheck() {
  if (!checkRunning.load()) return;
  ReleaseWaitThread();
  checkRunning.store(0);
}

void RecheckReachable(bool* silent) {
  for (int i = 0; i < TABLE_SLOTS; ++i) silent[i] = false;
  reachableCount = 0;
  if (remoteCount == 0) return;

  const int live = LiveEntries();
  // Remembered here so that the driver never reads reachable[i] while worker i may write it.
  bool rechecked[TABLE_SLOTS] = {};
  for (int i = 0; i < live; ++i) {
    if (reachable[i] == NOT_REACHABLE) continue;
    rechecked[i] = true;
    checkThread[i] = nullptr;
    checking[i].store(0, std::memory_order_relaxed);
  }
  for (int i = 0; i < live; ++i) {
    if (!rechecked[i]) continue;
    reachable[i] = RECHECKING;
    StartWorker(i);
  }
  for (int i = 0; i < live; ++i) {
    if (rechecked[i]) AwaitWorker(i);
  }

  // The count is complete before the first box: a box runs a nested message
  // loop, in which the next connection trigger may already read it. The model
  // of the README's rule on boxes.
  uint8_t count = 0;
  for (int i = 0; i < live; ++i) {
    if (reachable[i] == REACHABLE) {
      ++count;
    } else if (reachable[i] == RECHECKING) {
      reachable[i] = NOT_REACHABLE;
      silent[i] = true;
    }
  }
  reachableCount = count;
}

void ReportNoAnswer(int i) {
  char text[256];
  snprintf(text, sizeof text, "【 %s 】から応答がありません", remoteName[i]);
  ShowCheckError(text);
}
