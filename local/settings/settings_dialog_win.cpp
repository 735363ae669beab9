// The settings dialog IDD_SETTINGS (Windows).
#include "settings_dialog.h"

HWND settingsDialog;

int OpenSettings() { return 0; }
