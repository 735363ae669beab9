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


// Sends the whole buffer, up to 5 attempts with a 1 ms pause after each failure.
// True once a send reports more than 0 bytes.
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
// for `window` with trayIcons[index] and prefix + version text, adds the icon and
// registers the shell's "TaskbarCreated" message.
void AddTrayIcon(HWND window, int index, const char* prefix);
// True when `message` is the shell's "TaskbarCreated": the icon has then been
// added again as it was. The caller still gives the message default processing.
bool ReAddTrayIconOnTaskbarCreated(UINT message);
// Changes the icon and tooltip of the tray icon.
void SetTrayState(int index, const char* prefix);

// Deletes the items at positions - 1 down to 0 of the tray menu.
void EmptyTrayMenu(HMENU menu, int positions);
// Empties the tray menu as above, appends `items` and tracks it at the cursor,
// bottom-aligned, owned by `owner` (brought to the foreground first); the chosen
// command arrives at `owner` as WM_COMMAND.
void ShowTrayMenu(HMENU menu, int positions, const TrayMenuItem* items, int count, HWND owner);

// Plays QX.WAV from the current directory, asynchronously.
void PlayDisconnectSound();

// A modal message box without owner, with the program's caption and an OK button.
void ShowMessage(const char* text, UINT icon);
