// The settings dialog IDD_SETTINGS, opened from the tray (Windows).
#pragma once
#include "platform_win.h"

// The open settings dialog, null while it is closed. The main window brings it
// to the front instead of opening a second, and leaves the start-up check out
// of the tray menu while it is set.
HWND SettingsDialogWindow();

// Runs the modal settings dialog: refused while connected, works on a copy of
// the settings, applies and saves them on OK.
int OpenSettings();
