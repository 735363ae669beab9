// Recording fakes of Velkan's platform seams.
#include "local_fakes.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fan_out.h"
#include "fan_out_seam.h"
#include "list_box.h"
#include "release_seam.h"
#include "sender.h"

FakeListBox fakeListBox;
FakePlatform fakePlatform;

void ResetFakes() {
  ResetFakeProfile();
  // The sender's queues as a fresh program has them.
  while (RingPeek(inputQueue, 0) != nullptr) RingPop(inputQueue);
  while (RingPeek(controlQueue, 0) != nullptr) RingPop(controlQueue);
  fakeListBox = FakeListBox();
  fakePlatform = FakePlatform();
}

// The send threads all record here.
static std::mutex sentLock;

void SendRecord(Socket s, const uint8_t* bytes, int length) {
  if (fakePlatform.sendHook) fakePlatform.sendHook(s);
  std::lock_guard<std::mutex> hold(sentLock);
  fakePlatform.sent.push_back({s, std::vector<uint8_t>(bytes, bytes + length)});
}

std::vector<SentRecord> SentSoFar() {
  std::lock_guard<std::mutex> hold(sentLock);
  return fakePlatform.sent;
}

// One kept wake per point, as an auto-reset event keeps it.
constexpr int FAKE_WAKE_POINTS = WAKE_SEND_THREAD + SEND_THREADS_MAX;
static std::mutex wakeLock;
static std::condition_variable wakeChanged;
static bool woken[FAKE_WAKE_POINTS];

void PrepareWakes() {}

void WakeThread(int point) {
  std::lock_guard<std::mutex> hold(wakeLock);
  woken[point] = true;
  wakeChanged.notify_all();
}

void SleepUntilWoken(int point, uint32_t ms) {
  std::unique_lock<std::mutex> hold(wakeLock);
  if (ms == WAKE_FOREVER) {
    wakeChanged.wait(hold, [point] { return woken[point]; });
  } else {
    wakeChanged.wait_for(hold, std::chrono::milliseconds(ms), [point] { return woken[point]; });
  }
  woken[point] = false;
}

void ControlStamped() {
  if (fakePlatform.stampHook) fakePlatform.stampHook();
}

void InjectLocalKey(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra) {
  fakePlatform.injected.push_back({vk, scan, flags, extra});
  char call[32];
  snprintf(call, sizeof call, "key %02X", vk);
  fakePlatform.calls.push_back(call);
}

uint8_t MapScanToVk(uint8_t scan) { return fakePlatform.mappedVk[scan]; }
uint32_t TickCount() { return fakePlatform.tick; }


void PhysicalCursorPos(int* x, int* y) {
  *x = fakePlatform.cursorX;
  *y = fakePlatform.cursorY;
}

void TellHookLibrary(unsigned char isConnected) {
  fakePlatform.calls.push_back("hook " + std::to_string(isConnected));
}

void SetTrayState(int index, const char* prefix) {
  fakePlatform.calls.push_back("tray " + std::to_string(index) + " " + prefix);
}

void InjectLeftButtonUp() { fakePlatform.calls.push_back("left up"); }

int ShowCursorStep(bool show) {
  fakePlatform.calls.push_back(show ? "cursor show" : "cursor hide");
  fakePlatform.cursorCount += show ? 1 : -1;
  return fakePlatform.cursorCount;
}

void PlayDisconnectSound() { fakePlatform.calls.push_back("sound"); }

int ListBoxLineCount() { return static_cast<int>(fakeListBox.lines.size()); }

void ListBoxDeleteLine(int index) {
  if (index >= 0 && index < ListBoxLineCount()) fakeListBox.lines.erase(fakeListBox.lines.begin() + index);
}

// As LB_INSERTSTRING: at the index, or at the end for -1; a place beyond the end fails.
void ListBoxInsertLine(int index, const char* line) {
  if (index == -1) index = ListBoxLineCount();
  if (index < 0 || index > ListBoxLineCount()) return;
  fakeListBox.lines.insert(fakeListBox.lines.begin() + index, line);
}

// As LB_SETCURSEL: -1 or an index beyond the lines leaves none selected.
void ListBoxSelect(int index) { fakeListBox.selection = index >= 0 && index < ListBoxLineCount() ? index : -1; }
