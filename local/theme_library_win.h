// The theme library, loaded at start-up from version code 2510 on, for the
// settings dialog's tab texture (Windows).
#pragma once
#include "platform_win.h"

typedef HRESULT(WINAPI* EnableThemeDialogTextureProc)(HWND window, DWORD flags);

extern HMODULE themeModule;  // null when not loaded
extern EnableThemeDialogTextureProc enableThemeDialogTexture;
