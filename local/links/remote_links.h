// Opening the links to one remote PC (Windows).
#pragma once
#include "platform.h"

// The TCP connect to PortNo + 1 of `name`, into currentTcpSocket and
// tcpSocket[currentIndex]; 0 when under way, 1 on failure (reported).
int StartTcpConnect(const char* name);
// The UDP socket connected to PortNo of `name`, into currentUdpSocket; 0 when
// ready, 1 on failure (reported; a failed look-up ends the whole connection).
int OpenUdpLink(HWND window, const char* name);
