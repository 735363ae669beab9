// The state that Velkan's connection control, forwarding and tray share, and
// the clean-up when a connection ends.
#pragma once
#include <stdint.h>

// The GUI thread's only; the sender learns of the connection from its own
// control events (sender.h).
extern uint8_t connected;           // a connection is active
extern uint8_t connectionDisabled;  // the connection feature is switched off
extern uint8_t hookLoaded;          // the hook library is loaded and hooking

// The sender's: written from its control events (INPUT_PEER_VERSION,
// INPUT_MOUSE_AT, queued by the GUI thread at each acceptance) and by
// forwarding, read by forwarding; reset by ResetLocalState before any sender runs.
extern int16_t remotePlatformVersion;    // of the remote PC that accepted last
extern uint16_t lastMouseX, lastMouseY;  // the last mouse move sent

// The screen-saver guard, handed over: written by the GUI thread
// (StartSaverGuard, as a connection becomes active) before it starts the
// connection's sender, then read and written by forwarding on the sender
// alone until the sender has ended.
extern uint32_t saverActive, saverTimeout, guardTick, guardSampled;
extern int32_t guardPointX, guardPointY;

// The tray states of Velkan: indexes into trayIcons.
enum : int { TRAY_CONNECTED = 1, TRAY_READY = 9, TRAY_DISABLED = 10 };

// Start-up: no connection, the feature on, the library not loaded, no mouse
// move sent, the screen-saver guard idle.
void ResetLocalState();
// When a connection becomes active.
void StartSaverGuard();
// When a connection ends (also when none was active): releases local keys and
// the left button, shows the ready state.
void ReleaseAllLocal();
