// What releasing this PC at the end of a connection asks of the platform, beyond
// the key injection of forward_seam.h. Supplied by release_seam_win.cpp on
// Windows; faked by the unit tests.
#pragma once
#include <stdint.h>

#include "forward_seam.h"

// SetSet(isConnected, 0, HookSettings) of the hook library.
void TellHookConnected(uint8_t isConnected);
void ShowTrayState(int index, const char* prefix);
void InjectLeftButtonUp();
// Shows (or hides) the cursor once; returns the new display count.
int ShowCursorStep(bool show);
void PlayEndSound();
