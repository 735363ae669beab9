// The window procedures the settings dialog puts on two of its fields while it
// is open: the hotkey capture field and the name field (Windows).
#pragma once
#include "platform.h"

// The procedures the fields had before; the dialog gives them back when it ends.
extern WNDPROC previousCaptureProc;
extern WNDPROC previousNameProc;
// The read-only field that shows the captured hotkey.
extern HWND hotkeyDisplay;

// Stores the key code of every key pressed in the field as the pending hotkey
// and shows its name; no key or character reaches the field itself.
LRESULT CALLBACK HotkeyCaptureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Marks the entry as typed (EntryDirty) on every character and on Delete.
LRESULT CALLBACK NameFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
