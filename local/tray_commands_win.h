// The tray icon's clicks and the commands of its menu (Windows).
#pragma once
#include "platform_win.h"

// MSG_TRAY: a right click shows the menu, a left click opens the settings or,
// with LeftClickOnOff 1 and no connection in use, switches the feature.
void OnTrayMessage(LPARAM mouseMessage);
// WM_COMMAND: true when the command was handled, false for the default handling.
bool OnTrayCommand(unsigned command);
// Switches the connection feature off (the hook library unloaded) or on (loaded
// again; a library that fails ends the program).
void ToggleConnectionFeature();
