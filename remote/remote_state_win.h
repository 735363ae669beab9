// VelkanR's program-wide state and the operations its Win32 files share.
#pragma once
#include <atomic>

#include "platform_win.h"
#include "sealed_datagram.h"
#include "settings_file.h"
#include "wire.h"

// The tray states of VelkanR: indexes into trayIcons.
enum : int { TRAY_ACCEPTED = 1, TRAY_WAITING = 2, TRAY_OFF = 3 };

// Start-up (remote_main_win.cpp; the settings in settings_file.h)
extern HWND mainWindow;
extern HMENU trayMenu;
extern int platformVersion;  // PlatformVersion(), read once

// Listening and the connection (listening_win.cpp, connection_win.cpp)
extern uint8_t listeningOff;
extern SOCKET listenSocket;
extern SOCKET connSocket;
extern in_addr peerAddress;
extern uint8_t helloAccepted;
extern char peerName[HELLO_FIELD_MAX + 1];

// The input port and the receive worker (receive_worker_win.cpp). inputSocket is
// closed by whichever thread ends the connection first; see CloseInputSocket.
extern std::atomic<SOCKET> inputSocket;
extern std::atomic<uint8_t> workerRunning;
extern HANDLE workerThread;
// The session of the accepted connection, handed over to its worker: written
// by the GUI thread while it accepts, before the worker's thread is made
// (StartAcceptedInput); read by that worker once, as it starts: it makes its
// opener from the keys and wipes them. Neither thread touches them again
// while the worker runs, and the next connection is accepted only once the
// worker has reported its end (acceptDeferred, connection_win.cpp).
extern uint8_t sessionProtected;   // 1: the datagrams come sealed with sessionKeys
extern SealedDirection sessionKeys;

// Set once the teardown has begun (main_window_win.cpp): what the worker
// reports afterwards, also while the teardown waits on the shell, ends nothing more.
extern uint8_t tornDown;

// listening_win.cpp
int StartListening();
void RestartListening();
void ToggleListening();
// The tray state of no connection that is true now: waiting, or off when the
// user has switched listening off.
void ShowIdleTrayState();
// Closes *s when it is open and leaves none in it.
void CloseSocketIfOpen(SOCKET* s);

// connection_win.cpp
LRESULT OnSocketMessage(WPARAM wParam, LPARAM lParam);
int OpenInputPort();
// Accepts the connection that waited for the last worker's end, if any.
void AcceptDeferredConnection();
// WM_TIMER: ends a connection that has sent no HelloRecord in time.
LRESULT OnHelloTimer(WPARAM timer);
// The run's key is ready or has failed: a proof that waited for it is answered.
void AnswerHeldProof();

// link_key_win.cpp: the run's key of the protected link (link_key.h).
// Start-up, once the main window is made: the key's derivation started on a
// thread of its own when the run protects at all.
void StartLinkKey();
// MSG_LINK_KEY_DONE: the derivation's result taken.
LRESULT OnLinkKeyDone(WPARAM result);
// The program's end: waits for a derivation still running, then wipes the key.
void EndLinkKey();

// receive_worker_win.cpp
DWORD WINAPI ReceiveWorker(LPVOID parameter);
int HandleInputRecord();
// Takes inputSocket and leaves none in one atomic exchange; closes it when it was open.
void CloseInputSocket();
LRESULT OnWorkerDone();

// release_all_win.cpp
void ReleaseAll();

// foreground_release_win.cpp: when the window in front may not have been reached
// by the releases of a connection's end, arms them to be injected again as soon
// as a window they reach comes to the front (see ArmReleaseAgain).
void ReleaseAgainIfFrontUnreached();

// main_window_win.cpp
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
