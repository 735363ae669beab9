// process <class>: what the process of that window holds, as a program's own
// leak checks read it: pid, working set, handle count, thread count.
// dropthreads <class>: WM_QUIT to every other thread of that window's process.
#include "ui.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace {

// Handle values are multiples of 4, given out from the lowest free one.
constexpr ULONG_PTR HANDLE_SCAN_END = 0x10000;

// GetProcessHandleCount answers 0 under Wine, so the table is counted instead:
// every value the process holds can be duplicated into this one.
unsigned long CountHandles(HANDLE process) {
  unsigned long count = 0;
  for (ULONG_PTR value = 4; value < HANDLE_SCAN_END; value += 4) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      ++count;
      CloseHandle(copy);
    }
  }
  return count;
}

}  // namespace

int CmdProcess(int argc, char** argv) {
  static wchar_t className[256];
  if (argc != 2) return Fail("usage: process <class>");
  ToWide(argv[1], className, 256);
  HWND window = FindWindowW(className, nullptr);
  if (!window) return Fail("no such window");
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, pid);
  if (!process) return Fail("OpenProcess failed (%lu)", GetLastError());
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  BOOL gotMemory = GetProcessMemoryInfo(process, &counters, sizeof counters);
  unsigned long handles = CountHandles(process);
  CloseHandle(process);
  if (!gotMemory) return Fail("memory not read (%lu)", GetLastError());
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return Fail("no thread snapshot (%lu)", GetLastError());
  unsigned long threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) ++threads;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  OutRaw("%lu %llu %lu %lu", static_cast<unsigned long>(pid),
         static_cast<unsigned long long>(counters.WorkingSetSize), handles, threads);
  OutEnd();
  return 0;
}

// Ends the message loops of the process's other threads (its hook thread
// among them) behind the program's back; answers how many took the message.
int CmdDropThreads(int argc, char** argv) {
  static wchar_t className[256];
  if (argc != 2) return Fail("usage: dropthreads <class>");
  ToWide(argv[1], className, 256);
  HWND window = FindWindowW(className, nullptr);
  if (!window) return Fail("no such window");
  DWORD pid = 0;
  DWORD windowThread = GetWindowThreadProcessId(window, &pid);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return Fail("no thread snapshot (%lu)", GetLastError());
  unsigned long posted = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != windowThread &&
        PostThreadMessageW(entry.th32ThreadID, WM_QUIT, 0, 0)) {
      ++posted;
    }
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  OutRaw("%lu", posted);
  OutEnd();
  return 0;
}
