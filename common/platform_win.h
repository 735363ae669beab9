// Platform helpers both programs carry (Windows only).
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include "command_ids.h"
#include "tray_menu.h"
#include "tray_tip.h"

// Each program defines these two: its caption and its version text.
extern const char programName[];
extern const char programVersionText[];

// Window messages, the same numbers in both programs.
constexpr UINT MSG_SOCKET = WM_USER + 2;        // 1026
constexpr UINT MSG_TRAY = WM_APP + 100;         // 32868
constexpr UINT MSG_SWITCH = WM_USER + 150;      // 1174
constexpr UINT MSG_KEY = WM_USER + 151;         // 1175
constexpr UINT MSG_MOUSE = WM_USER + 152;       // 1176
constexpr UINT MSG_WORKER_DONE = WM_APP + 241;  // 33009
// A derivation of a protected link's key has ended (VelkanR: wParam is its
// CRYPTO_ result; Velkan: wParam is the derivation's slot, link_key_workers_win.h).
constexpr UINT MSG_LINK_KEY_DONE = WM_APP + 242;  // 33010
constexpr UINT windowMessages[] = {MSG_SOCKET, MSG_TRAY, MSG_SWITCH, MSG_KEY,
                                   MSG_MOUSE,  MSG_WORKER_DONE, MSG_LINK_KEY_DONE};
constexpr bool WindowMessagesDistinct() {
  for (UINT a : windowMessages) {
    int same = 0;
    for (UINT b : windowMessages) same += a == b ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}
static_assert(WindowMessagesDistinct(), "every window message has a number of its own");


// Sends the whole buffer, up to 5 attempts with a 1 ms pause after each one that
// found the socket's buffer full; any other failure ends it at once. True once
// a send reports more than 0 bytes.
bool SendUntilAccepted(SOCKET s, const void* bytes, int length, int flags);

// Keep-alive on a TCP socket: probes after idleMs without traffic, then every
// intervalMs; the connection ends after `probes` unanswered ones.
void TurnOnKeepAlive(SOCKET s, unsigned long idleMs, unsigned long intervalMs, unsigned long probes);

// The running Windows version as an integer code; 0 when it cannot be read.
int PlatformVersion();

// The screen area pointer positions are scaled to: allDisplays 0 takes the
// primary screen (or the desktop list view when larger), 1 the union of all
// monitors' right and bottom edges.
void ScreenExtent(int allDisplays, int* width, int* height);

// The primary screen's size and the cursor in physical pixels, the space the
// low-level mouse hook reports positions in. A system-aware program reads
// them scaled once a monitor's scale has changed since sign-in; these read
// them in per-monitor-aware context where Windows has it (10 1607 and later).
void PhysicalScreenSize(int* width, int* height);
void PhysicalCursorPos(int* x, int* y);

// The notify-icon record and the icons of the tray states, owned once per
// program; the main window fills the record when it is created.
extern NOTIFYICONDATAA trayRecord;
extern HICON trayIcons[256];

// The icon's first appearance, from the main window's creation: fills trayRecord
// for `window` with trayIcons[index] and prefix + version text, registers the
// shell's "TaskbarCreated" message (let through to an elevated copy) and adds the
// icon; an add the shell refuses is made again on the window's timer
// TRAY_RETRY_TIMER until the shell takes it.
void AddTrayIcon(HWND window, int index, const char* prefix);
constexpr UINT_PTR TRAY_RETRY_TIMER = 0x7E41;  // apart from the programs' own timers
// True when `message` is the shell's "TaskbarCreated": the icon has then been
// added again as it is (or, when refused, is retried as above). The caller still gives the message default processing.
bool ReAddTrayIconOnTaskbarCreated(UINT message);
// Removes the icon and stops a pending retry of its add.
void RemoveTrayIcon();
// Changes the icon and tooltip of the tray icon.
void SetTrayState(int index, const char* prefix);
// A balloon of the notification area at the tray icon, shown once: title and
// text are cut to what the record holds; warning shows the warning icon.
void ShowTrayBalloon(const char* title, const char* text, bool warning);

// Deletes the items at positions - 1 down to 0 of the tray menu.
void EmptyTrayMenu(HMENU menu, int positions);
// Empties the tray menu as above, appends `items` and tracks it at the cursor,
// bottom-aligned, owned by `owner` (brought to the foreground first); the chosen
// command arrives at `owner` as WM_COMMAND.
void ShowTrayMenu(HMENU menu, int positions, const TrayMenuItem* items, int count, HWND owner);

// Plays QX.WAV asynchronously: the file beside the executable, else the bare
// name from the working folder; silent when there is none. Velkan plays it when
// a connection ends, VelkanR when it accepts one and when one ends.
void PlayDisconnectSound();
// Readies the sound output once, silently, so that the first PlayDisconnectSound
// does not load the audio drivers while input is being injected.
void PrepareSoundOutput();

// A modal message box without owner, with the program's caption and an OK
// button, brought to the foreground and kept above other windows.
void ShowMessage(const char* text, UINT icon);

// The programs' texts are code page 932. Where the system's ANSI code page is
// another (a non-Japanese edition, or the UTF-8 option), they are shown through
// the wide calls, converted from 932.
constexpr UINT JAPANESE_CODE_PAGE = 932;
bool AnsiIsJapanese();
// Converts a code-page-932 text into wide, at most capacity - 1 units and
// always terminated; a text cut to fit may end in half a character.
void WideFrom932(const char* text, wchar_t* wide, int capacity);
