// What the current connection holds down, and the release of all of it.
// The receive worker writes the tables, the GUI thread reads them in
// ReleaseAll; every entry is one byte, kept in relaxed atomics so the two
// threads need no lock.
#pragma once
#include <stdint.h>

#include <atomic>

extern std::atomic<uint8_t> heldScan[256];      // scan code of each held key, 0 = not held
extern std::atomic<uint8_t> heldExtended[256];  // extended flag of each key's last press
extern std::atomic<uint8_t> leftHeld;
extern std::atomic<uint8_t> rightHeld;
extern std::atomic<uint8_t> middleHeld;

// Forgets every held key and button (a new connection starts with nothing
// held), and the releases armed to be injected again.
void ClearHeldInput();

// Records a key press or release of the connection. A key that Japanese
// keyboards report under two virtual-key codes is one entry: whichever code
// its press came under is what is held, and a release under either code lets
// go of it (see KeyOtherCode).
void NoteKey(uint8_t vk, uint8_t scan, bool extended, bool up);

// The other virtual-key code under which the key of (vk, scan) may be
// reported, or 0. At the CapsLock position (scan 0x3A) the 106/109 layout
// gives 英数 (0xF0) alone and CapsLock (0x14) with Shift, so a press and its
// release can come under different codes; 半角/全角 alternates 0xF3 and 0xF4
// between its press and its release.
uint8_t KeyOtherCode(uint8_t vk, uint8_t scan);

// Injects the releases of ReleaseAll: every held key with its scan code, then
// the key-ups of the nine modifier keys, then every held button. The tables
// are kept, so a second call injects the same releases again.
void ReleaseHeldInput();

// A window of a higher integrity level than this program's (an elevated
// program, a UAC prompt) takes no injected input, and nothing says so: the
// releases of a connection's end may be lost there while a key stays down.
// So they are armed to be injected once more when a window they can reach
// comes to the front. GUI thread only.
void ArmReleaseAgain();
bool ReleaseAgainArmed();
// Injects the releases of ReleaseHeldInput again if they are armed, and disarms them.
void ReleaseAgainIfArmed();
