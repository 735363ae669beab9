// Velkan's hidden main window and the program-wide values its start-up reads.
#pragma once
#include "platform.h"

extern HWND mainWindow;
extern char localName[255];       // this PC's computer name
extern uint16_t screenWidth, screenHeight;
extern int platformVersion;       // PlatformVersion(), computed once at start-up
extern UINT taskbarCreatedMessage;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
