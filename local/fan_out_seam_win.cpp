// The wakes of the sender and the send threads on Windows: one auto-reset
// event per wake point, so a wake that comes early is kept for the next sleep.
#include "fan_out_seam.h"

#include "fan_out.h"
#include "platform_win.h"

constexpr int WAKE_POINTS = WAKE_SEND_THREAD + SEND_THREADS_MAX;
// Written by PrepareWakes before any thread that uses them starts; read-only after.
static HANDLE wakeEvent[WAKE_POINTS];

void PrepareWakes() {
  for (HANDLE& event : wakeEvent) {
    if (event == nullptr) event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
}

void WakeThread(int point) {
  if (point >= 0 && point < WAKE_POINTS) SetEvent(wakeEvent[point]);
}

void SleepUntilWoken(int point) {
  if (point >= 0 && point < WAKE_POINTS) WaitForSingleObject(wakeEvent[point], INFINITE);
}
