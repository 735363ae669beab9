// The availability check: which registered remote PCs answer on PortNo + 1 (Windows).
#pragma once
#include <atomic>

#include "platform.h"

extern uint8_t checkDone;
extern std::atomic<uint8_t> checkRunning;
extern std::atomic<HWND> waitDialog;
extern HANDLE waitThread;

// The full check of every registered remote PC, with the please-wait dialog; does
// nothing while checkDone is set.
void RunAvailabilityCheck();
// Checks again the remote PCs found reachable and reports those that stopped answering.
void RecheckReachable();
// 1 when `socket` connected to address:port within timeout ms, else 0.
int ConnectWithTimeout(SOCKET socket, ULONG address, unsigned short port, DWORD timeout);
