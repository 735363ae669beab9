// Velkan's hidden main window and the program-wide values its start-up reads.
#pragma once
#include <stdint.h>

#include "platform_win.h"

extern HWND mainWindow;
extern char localName[255];       // this PC's computer name
extern uint16_t screenWidth, screenHeight;  // primary screen, physical pixels (ReadScreenSize)
extern int platformVersion;       // PlatformVersion(), computed once at start-up
extern HMENU trayMenu;            // the first pop-up of menu 102

// Reads screenWidth and screenHeight in the hook's space, physical pixels.
void ReadScreenSize();

// The end of the program: a ByeRecord to every remote PC, sockets closed, local
// keys released, hooks removed, tray icon deleted, quit posted. The exit command
// leaves the wait dialog and its thread alone (closeWaitDialog false).
void TearDownMainWindow(bool closeWaitDialog);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
