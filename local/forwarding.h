// Input forwarding: turns the hook library's key and mouse messages into
// KeyRecords and MouseRecords for every connected remote PC. Portable; runs on
// the sender (forward_target.h is all it asks of it), the platform calls go
// through forward_seam.h.
#pragma once
#include <stdint.h>

#include "wire.h"

// Windows-key hold-back state (local version codes below 2000 only). The
// sender's: it lives across connections, handed from one connection's sender
// to the next by the end of the one (EndSender waits for its thread) and the
// start of the other.
extern uint8_t heldWinKey;
extern uint8_t heldWinScan;

// Start-up: the hold-back state as a fresh start has them.
void ResetForwarding();

// The virtual key sent for a key event on a local version code above 2000.
uint8_t CorrectedVirtualKey(uint8_t vk, uint8_t scan, bool extended);

// A key event of the connection: keyCode and keyInfo as hook_contract.h lays
// them out (DecodeKeyMessage). localVersion is this PC's PlatformVersion.
// Nothing is injected on this PC: it has had the user's own keys.
void ForwardKey(uint32_t keyCode, uint32_t keyInfo, int localVersion);
// A mouse event of the connection: message and position as hook_contract.h
// lays them out (DecodeMouseMessage).
void ForwardMouse(uint32_t message, uint32_t position, int localVersion);
