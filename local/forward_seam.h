// What input forwarding asks of the platform. Supplied by forward_seam_win.cpp
// on Windows; faked by the unit tests.
#pragma once
#include <stdint.h>

#include "remote_table.h"

// keybd_event flags
enum : uint32_t { INJECT_EXTENDED = 0x01, INJECT_KEYUP = 0x02 };

// Sends one record on a UDP socket, with the bounded retries of SendUntilAccepted.
void SendRecord(Socket s, const uint8_t* bytes, int length);
// Injects a key event into this PC's desktop (the release of this PC).
void InjectLocalKey(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extra);
// The virtual key of a scan code in the current keyboard layout, 0 when none.
uint8_t MapScanToVk(uint8_t scan);
uint32_t TickCount();
// platform_win.h: the cursor in physical pixels (declared there on Windows).
void PhysicalCursorPos(int* x, int* y);
