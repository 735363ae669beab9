// Starting and ending the sender thread and its send threads on Windows.
#include "sender_control.h"

#include "fan_out.h"
#include "fan_out_seam.h"
#include "platform_win.h"
#include "remote_table.h"
#include "sender.h"

// Written and read by the GUI thread only.
static HANDLE senderThread;
static HANDLE sendThreads[SEND_THREADS_MAX];
static int sendThreadCount;
static int senderVersion;

static DWORD WINAPI SenderMain(LPVOID) {
  SenderRun(senderVersion);
  return 0;
}

static DWORD WINAPI SendThreadMain(LPVOID parameter) {
  SendThreadRun(static_cast<int>(reinterpret_cast<uintptr_t>(parameter)));
  return 0;
}

bool SenderRunning() { return senderThread != nullptr; }

// A full queue empties by itself: the sender never waits on the GUI thread.
static void Queue(const InputEvent& event, bool beforeQueuedInput = false) {
  while (!QueueControl(event, beforeQueuedInput)) Sleep(0);
}

// The links of the live entries; while no sender runs they take effect before
// the input that waits for the next one.
static void QueueLinks(bool beforeQueuedInput) {
  for (int i = 0, live = LiveEntries(); i < live && i < MAX_REMOTES; ++i) {
    const Socket s = reachable[i] ? udpSocket[i] : NO_SOCKET;
    Queue({INPUT_LINK, static_cast<uint32_t>(i), 0, s}, beforeQueuedInput);
  }
}

void StartSender(int localVersion) {
  if (senderThread != nullptr || LiveEntries() < 1) return;
  PrepareWakes();
  senderVersion = localVersion;
  sendThreadCount = FanOutStart(LiveEntries());
  for (int t = 0; t < sendThreadCount; ++t) {
    sendThreads[t] = CreateThread(nullptr, 0, SendThreadMain,
                                  reinterpret_cast<LPVOID>(static_cast<uintptr_t>(t)), 0, nullptr);
  }
  // Input queued while no sender ran (a PC joining restarts it) goes to the new links.
  QueueLinks(true);
  senderThread = CreateThread(nullptr, 0, SenderMain, nullptr, 0, nullptr);
  SetThreadPriority(senderThread, THREAD_PRIORITY_HIGHEST);
}

void PublishLinks() {
  if (senderThread != nullptr) QueueLinks(false);
}

void QueueHookInput(uint8_t kind, uint32_t code, uint32_t info) {
  while (!QueueInput({kind, code, info, NO_SOCKET})) Sleep(0);
}

void EndSender() {
  if (senderThread == nullptr) return;
  Queue({INPUT_END, 0, 0, 0});
  WaitForSingleObject(senderThread, INFINITE);
  CloseHandle(senderThread);
  senderThread = nullptr;
  for (int t = 0; t < sendThreadCount; ++t) {
    WaitForSingleObject(sendThreads[t], INFINITE);
    CloseHandle(sendThreads[t]);
    sendThreads[t] = nullptr;
  }
  sendThreadCount = 0;
}
