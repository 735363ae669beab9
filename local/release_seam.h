// What releasing this PC at the end of a connection asks of the platform, beyond
// the key injection of forward_seam.h. The first three are the programs' own
// functions, declared here again under their own names for the portable code
// (hook_library_win.h and platform_win.h declare them on Windows, where
// release_seam_win.cpp sees both); the unit tests fake all five.
#pragma once
#include "forward_seam.h"

// hook_library_win.h: SetSet(isConnected, 0, HookSettings) while the library is hooking.
void TellHookLibrary(unsigned char isConnected);
// platform_win.h: the tray icon's icon and tooltip.
void SetTrayState(int index, const char* prefix);
// platform_win.h: QX.WAV, asynchronously.
void PlayDisconnectSound();

void InjectLeftButtonUp();
// Shows (or hides) the cursor once; returns the new display count.
int ShowCursorStep(bool show);
