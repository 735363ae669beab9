// The decisions of the handshake with the remote PCs that need no platform: the
// HelloRecord's flags, where the first accepting remote PC's pointer goes, and
// when an attempt that no remote PC took is over. Portable.
#pragma once
#include "link_client.h"
#include <stddef.h>
#include <stdint.h>

// Edges in the low byte of MSG_SWITCH's wParam.
enum : uint8_t {
  EDGE_LEFT = 0x10,
  EDGE_RIGHT = 0x11,
  EDGE_TOP = 0x20,
  EDGE_BOTTOM = 0x21,
};

// The lock-key toggles of this PC, bit 1 of Select as bit 3, and the mark.
uint8_t HelloFlags(bool capsOn, bool numOn, bool scrollOn, uint8_t select);

// The fields of this PC's HelloRecord: the lock keys, the Select bit of
// HookSettings, the screen, the name and PassWord. The handshake builds the
// record (link_client.h); one that cannot be built (a password over 255 bytes
// or holding ETX) is not sent.
LinkHelloFields LocalHelloFields(bool capsOn, bool numOn, bool scrollOn, uint16_t width,
                                 uint16_t height, const char* name);

// The PositionRecord for a connection switched on at `edge`: the pointer enters
// from that edge at the cursor's other coordinate. False when the switch came
// from no edge (for instance the hotkey) and no record is sent.
bool PointerPlacement(uint8_t edge, uint16_t width, uint16_t height, int32_t cursorX,
                      int32_t cursorY, int16_t* x, int16_t* y);

// What became of one remote PC's connect in the current attempt.
enum : uint8_t {
  LINK_NONE = 0,   // not part of the attempt (no connect started)
  LINK_UNDER_WAY,  // connecting, or the HelloRecord sent and no answer yet
  LINK_ACCEPTED,
  LINK_REFUSED,
  LINK_FAILED,  // the connect failed, or the link closed or was dropped before an acceptance
};

// True when an attempt is over without a connection: at least one remote PC
// was refused or failed, none accepted and none is still under way. Velkan then
// ends the attempt itself, so the refusing remote PC's only slot is freed at
// once and the next press is a new start.
bool AttemptFailedEverywhere(const uint8_t* outcomes, int count);
