// The availability check: which registered remote PCs answer on PortNo + 1 (Windows).
// The drivers and their flags (checkDone, checkRunning, RunAvailabilityCheck,
// RecheckReachable) are the portable check_driver.h.
#pragma once
#include "check_driver.h"
#include "check_seam.h"
#include "platform_win.h"

// The program's end: an open wait dialog is asked to close and given 100 ms.
void AbandonWaitDialog();

// 1 when `socket` connected to address:port within timeout ms, else 0.
int ConnectWithTimeout(SOCKET socket, ULONG address, unsigned short port, DWORD timeout);
