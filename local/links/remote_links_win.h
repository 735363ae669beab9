// Opening the links to one remote PC (Windows).
#pragma once
#include "platform_win.h"
#include "remote_table.h"

// The TCP connect to PortNo + 1 of `name`, for the entry currentIndex names:
// its socket, also stored in tcpSocket[currentIndex], once the connect is under
// way; NO_SOCKET on failure (reported).
Socket StartTcpConnect(const char* name);
// The UDP socket connected to PortNo of `name`, for the entry currentIndex
// names, once it is ready; NO_SOCKET on failure (reported; a failed look-up
// ends the whole connection). The caller stores it in the entry.
Socket OpenUdpLink(HWND window, const char* name);
