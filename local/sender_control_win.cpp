// Starting, telling and ending the sender thread and its send threads on Windows.
#include "sender_control.h"

#include "fan_out.h"
#include "fan_out_seam.h"
#include "platform_win.h"
#include "sender.h"

// Written and read by the GUI thread only.
static HANDLE senderThread;
static HANDLE sendThreads[SEND_THREADS_MAX];
static int sendThreadCount;
static int senderVersion;
// The control events queued for the running sender, to compare with controlApplied.
static uint32_t controlQueued;
static Socket linkedSocket[MAX_REMOTES];

static DWORD WINAPI SenderMain(LPVOID) {
  SenderRun(senderVersion);
  return 0;
}

static DWORD WINAPI SendThreadMain(LPVOID parameter) {
  SendThreadRun(static_cast<int>(reinterpret_cast<uintptr_t>(parameter)));
  return 0;
}

// A full queue empties by itself: the sender never waits on the GUI thread.
static void Queue(const InputEvent& event) {
  while (!QueueControl(event)) Sleep(0);
  ++controlQueued;
}

void StartSender(int localVersion) {
  if (senderThread != nullptr || LiveEntries() < 1) return;
  PrepareWakes();
  senderVersion = localVersion;
  controlQueued = 0;
  for (Socket& s : linkedSocket) s = NO_SOCKET;
  SenderBegin();
  sendThreadCount = FanOutStart(LiveEntries());
  for (int t = 0; t < sendThreadCount; ++t) {
    sendThreads[t] = CreateThread(nullptr, 0, SendThreadMain,
                                  reinterpret_cast<LPVOID>(static_cast<uintptr_t>(t)), 0, nullptr);
  }
  senderThread = CreateThread(nullptr, 0, SenderMain, nullptr, 0, nullptr);
  SetThreadPriority(senderThread, THREAD_PRIORITY_HIGHEST);
}

void TellSender(uint8_t kind, uint32_t code, uint32_t info) {
  if (senderThread != nullptr) Queue({kind, code, info, NO_SOCKET});
}

void LinkEntry(int entry, Socket link) {
  if (senderThread == nullptr || entry < 0 || entry >= MAX_REMOTES) return;
  const Socket before = linkedSocket[entry];
  if (before == link) return;
  linkedSocket[entry] = link;
  Queue({INPUT_LINK, static_cast<uint32_t>(entry), 0, link});
  if (before == NO_SOCKET) return;
  // Bounded: the sender waits only for its send threads, whose sends are.
  while (static_cast<int32_t>(controlApplied.load(std::memory_order_seq_cst) - controlQueued) < 0) Sleep(0);
}

Socket LinkedSocket(int entry) {
  return senderThread != nullptr && entry >= 0 && entry < MAX_REMOTES ? linkedSocket[entry] : NO_SOCKET;
}

void EndSender(bool bye) {
  if (senderThread == nullptr) return;
  Queue({bye ? INPUT_BYE : INPUT_END, 0, 0, NO_SOCKET});
  WaitForSingleObject(senderThread, INFINITE);
  CloseHandle(senderThread);
  senderThread = nullptr;
  for (int t = 0; t < sendThreadCount; ++t) {
    WaitForSingleObject(sendThreads[t], INFINITE);
    CloseHandle(sendThreads[t]);
    sendThreads[t] = nullptr;
  }
  sendThreadCount = 0;
  for (Socket& s : linkedSocket) s = NO_SOCKET;
}
