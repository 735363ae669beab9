// The release of this PC's platform calls on Windows.
#include "release_seam.h"

#include "hook_library.h"
#include "platform.h"

void TellHookConnected(uint8_t isConnected) { TellHookLibrary(isConnected); }

void ShowTrayState(int index, const char* prefix) { SetTrayState(index, prefix); }

void InjectLeftButtonUp() { mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0); }

int ShowCursorStep(bool show) { return ShowCursor(show ? TRUE : FALSE); }

void PlayEndSound() { PlayDisconnectSound(); }
