// Loading and calling the hook library Velkan.dll.
#pragma once
#include "platform.h"

typedef int (*SetHookProc)(HWND window);
typedef int (*ResetHookProc)();
typedef int (*SetSetProc)(unsigned char connected, unsigned char zero, const unsigned char* settings);
typedef int (*SetMPosProc)(int x, int y);
typedef int (*GetKeyFlgProc)(int which);

extern HMODULE hookModule;
extern SetHookProc SetHook;
extern ResetHookProc ResetHook;
extern SetSetProc SetSet;
extern SetMPosProc SetMPos;
extern GetKeyFlgProc getkeyflg;

// Calls SetSet(connected, 0, HookSettings) when the library is loaded.
void TellHookLibrary(unsigned char isConnected);
