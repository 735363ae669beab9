// Input forwarding: turns the hook library's key and mouse messages into
// KeyRecords and MouseRecords for every connected remote PC. Portable; the
// platform calls go through forward_seam.h.
#pragma once
#include <stdint.h>

#include "wire.h"

// The buffer the records of Velkan are built in, one per thread (the GUI
// thread's and the sender's); a record is complete before it is sent to the
// first remote PC and unchanged until sent to the last.
extern thread_local uint8_t sendBuffer[TCP_READ_MAX];

// Windows-key hold-back state (local version codes below 2000 only).
extern uint8_t heldWinKey;
extern uint8_t heldWinScan;

// Start-up: the send buffer and the hold-back state as a fresh start has them.
void ResetForwarding();

// Sends a record to every live entry that is reachable and holds a UDP socket,
// in entry order; currentUdpSocket is left at the last reachable entry's socket.
void SendToAll(const uint8_t* record, int length);

// The virtual key sent for a key event on a local version code above 2000.
uint8_t CorrectedVirtualKey(uint8_t vk, uint8_t scan, bool extended);

// MSG_KEY: keyCode and keyInfo as hook_contract.h lays them out (DecodeKeyMessage).
// localVersion is this PC's PlatformVersion. Nothing is
// injected on this PC: it has had the user's own keys.
void ForwardKey(uint32_t keyCode, uint32_t keyInfo, int localVersion);
// MSG_MOUSE: message and position as hook_contract.h lays them out (DecodeMouseMessage).
void ForwardMouse(uint32_t message, uint32_t position, int localVersion);
