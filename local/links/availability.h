// The availability check: which registered remote PCs answer on PortNo + 1 (Windows).
// The drivers and their flags (checkDone, checkRunning, RunAvailabilityCheck,
// RecheckReachable) are the portable check_driver.h.
#pragma once
#include <atomic>

#include "check_driver.h"
#include "platform.h"

// The wait dialog while it exists and the thread that runs it (wait_dialog_win.cpp).
extern std::atomic<HWND>& waitDialog;
extern HANDLE& waitThread;

// 1 when `socket` connected to address:port within timeout ms, else 0.
int ConnectWithTimeout(SOCKET socket, ULONG address, unsigned short port, DWORD timeout);
