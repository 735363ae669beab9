// Loading and calling the hook library Velkan.dll.
#pragma once
#include "hook_contract.h"
#include "platform_win.h"

extern HMODULE hookModule;
extern HookExports hookExports;  // all null while no library is loaded

// Results of LoadHookLibrary, each after its message box.
enum : int {
  HOOK_LOADED = 0,
  HOOK_NOT_FOUND = 1,       // "Velkan.dll" could not be loaded
  HOOK_EXPORT_MISSING = 2,  // the library has been freed again
  HOOK_NOT_HOOKED = 3,      // SetHook failed; the library has been freed again
  HOOK_TOO_NEW = 4,         // getkeyflg(0) above 202; stays loaded, hookLoaded 1
};
// Loads "Velkan.dll", resolves its five exports, hooks mainWindow and hands over
// the settings (hookLoaded 1 from then on), then checks the library's version.
int LoadHookLibrary();
// ResetHook when hooking, the library freed, its functions forgotten, hookLoaded 0.
void UnloadHookLibrary();
// ResetHook when hooking; the library stays loaded (the program's end frees it
// after the message loop).
void RemoveHooks();

// Calls SetSet(isConnected, 0, HookSettings) while the library is hooking; while
// the settings dialog is open, without the hotkey.
void TellHookLibrary(unsigned char isConnected);
// The same with byte 0 passed as 0 for this call only: the library then knows
// no hotkey (while the settings dialog is open).
void TellHookLibraryNoHotkey(unsigned char isConnected);
