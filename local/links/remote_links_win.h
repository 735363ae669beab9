// Opening the links to one remote PC (Windows).
#pragma once
#include "platform_win.h"
#include "remote_table.h"

// The TCP connect to PortNo + 1 of entry's remote PC: its socket once the
// connect is under way; NO_SOCKET on failure (reported). The caller stores it.
Socket StartTcpConnect(int entry);
// The UDP socket connected to PortNo of entry's remote PC, once it is ready;
// NO_SOCKET on failure (reported; a failed look-up ends the whole connection
// first). The caller stores it.
Socket OpenUdpLink(HWND window, int entry);
