// The wakes of the sender and the send threads on Windows: one flag per wake
// point that the sleeper waits on with WaitOnAddress. A wake that comes early
// stays in the flag and ends the next sleep at once.
//
// An address wait is woken within the process, without a kernel event: under
// Wine a SetEvent costs the waker (the hook thread, for the sender) a
// wineserver round trip, about 120 us against 20 us. WaitOnAddress needs
// Windows 8; on older systems the same flags are paired with auto-reset events.
#include "fan_out_seam.h"

#include "fan_out.h"
#include "platform_win.h"

constexpr int WAKE_POINTS = WAKE_SEND_THREAD + SEND_THREADS_MAX;

// Shared: set to 1 by the waker, taken back to 0 by the sleeping thread of its
// point (the hook or GUI thread wakes the sender; the sender wakes the send
// threads; a send thread wakes the sender for room).
static volatile LONG wakeFlag[WAKE_POINTS];

typedef BOOL(WINAPI* WaitOnAddressFn)(volatile VOID*, PVOID, SIZE_T, DWORD);
typedef VOID(WINAPI* WakeByAddressFn)(PVOID);
// Written by the first PrepareWakes, before any thread that uses them starts
// (the GUI thread); read-only after.
static bool addressWaitsLookedUp;
static WaitOnAddressFn waitOnAddress;
static WakeByAddressFn wakeByAddressSingle;
static HANDLE wakeEvent[WAKE_POINTS];  // only without WaitOnAddress; each made once

void PrepareWakes() {
  if (!addressWaitsLookedUp) {
    addressWaitsLookedUp = true;
    // From the system folder only, never a file of that name beside the program;
    // a Windows 7 without the loader update refuses the flag and keeps the events.
    HMODULE synch =
        LoadLibraryExA("api-ms-win-core-synch-l1-2-0.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (synch != nullptr) {
      waitOnAddress = reinterpret_cast<WaitOnAddressFn>(
          reinterpret_cast<void*>(GetProcAddress(synch, "WaitOnAddress")));
      wakeByAddressSingle = reinterpret_cast<WakeByAddressFn>(
          reinterpret_cast<void*>(GetProcAddress(synch, "WakeByAddressSingle")));
    }
    if (waitOnAddress == nullptr || wakeByAddressSingle == nullptr) {
      waitOnAddress = nullptr;
      wakeByAddressSingle = nullptr;
    }
  }
  if (wakeByAddressSingle != nullptr) return;
  for (HANDLE& event : wakeEvent) {
    if (event == nullptr) event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
}

void WakeThread(int point) {
  if (point < 0 || point >= WAKE_POINTS) return;
  if (InterlockedExchange(&wakeFlag[point], 1) != 0) return;  // a wake is pending already
  if (wakeByAddressSingle != nullptr) {
    wakeByAddressSingle(const_cast<LONG*>(&wakeFlag[point]));
  } else {
    SetEvent(wakeEvent[point]);
  }
}

void SleepUntilWoken(int point, uint32_t ms) {
  if (point < 0 || point >= WAKE_POINTS) return;
  LONG unwoken = 0;
  if (ms != WAKE_FOREVER) {
    // One wait: an early return only brings the caller's next look forward.
    if (InterlockedExchange(&wakeFlag[point], 0) != 0) return;
    if (waitOnAddress != nullptr) {
      waitOnAddress(&wakeFlag[point], &unwoken, sizeof unwoken, ms);
    } else {
      WaitForSingleObject(wakeEvent[point], ms);
    }
    InterlockedExchange(&wakeFlag[point], 0);
    return;
  }
  // An address wait may also return without a wake; the flag tells.
  while (InterlockedExchange(&wakeFlag[point], 0) == 0) {
    if (waitOnAddress != nullptr) {
      waitOnAddress(&wakeFlag[point], &unwoken, sizeof unwoken, INFINITE);
    } else {
      WaitForSingleObject(wakeEvent[point], INFINITE);
    }
  }
}

void ControlStamped() {}
