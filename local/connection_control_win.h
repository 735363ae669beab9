// Switching the connection to the remote PCs on and off, and the handshake with
// each of them (Windows).
#pragma once
#include <stdint.h>

#include "link_records.h"
#include "platform_win.h"
#include "remote_table.h"

extern uint8_t switchEdge;     // the edge of the last MSG_SWITCH
extern uint8_t pointerPlaced;  // the current start has placed the remote pointer
// 1 while StartConnection runs, also inside its check and its boxes, where tray
// commands and triggers are handled (README, Conventions: boxes run nested message loops).
extern uint8_t startRunning;

// A connection is active, a start is running, or a remote PC still holds a
// socket (a connect under way, a refusal while others are still answering).
// What may only happen while idle (the settings dialog, switching the feature
// by menu or left click, the menu's check) asks this.
bool ConnectionInUse();

// MSG_SWITCH, taken apart by DecodeSwitchMessage: an end request ends the
// connection, a start request starts it.
void OnSwitch(WPARAM wParam, LPARAM lParam);
// A TCP connect to every reachable remote PC that has none.
void StartConnection();
// A ByeRecord to every remote PC, then, 200 ms later, their sockets closed.
void EndConnection();
// After the settings dialog has applied a change: a connection in use (a screen
// edge may start one while the dialog is open) is ended in every slot that can
// hold a link, as the new list may be shorter, and before the table is recounted.
void EndConnectionForNewSettings();
// The program's end: the sender ended, then for each remote PC a ByeRecord on
// its UDP link and both links closed at once, the local keys released once if
// a TCP link stood. No start opens a connect from then on.
void EndConnectionAtExit();
// MSG_SOCKET: wParam the socket, lParam the event and its error code.
void OnSocket(WPARAM wParam, LPARAM lParam);

// The timer that tries again the remote PCs that left the connection.
constexpr UINT_PTR TIMER_REJOIN = 2;
// WM_TIMER of TIMER_REJOIN: each PC whose try is due is tried, quietly.
void OnRejoinTimer();
// The timers of the handshakes, one per remote PC entry: TIMER_LINK_FIRST + entry.
constexpr UINT_PTR TIMER_LINK_FIRST = 100;
constexpr UINT_PTR TIMER_LINK_LAST = TIMER_LINK_FIRST + MAX_REMOTES - 1;
// WM_TIMER of a handshake's timer: the offer's wait or the resend's has passed.
void OnLinkTimer(UINT_PTR timer);
// A derivation asked for by entry `index`'s handshake has ended (link_key_workers_win.h).
void OnLinkKeyDerived(int index, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations, int result,
                      const uint8_t key[LINK_KEY_LEN]);
// The feature switched off: no PC that left is tried again (the connection
// itself stands).
void StopRejoins();
