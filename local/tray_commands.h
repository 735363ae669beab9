// The commands of the tray menu (Windows).
#pragma once

// WM_COMMAND: true when the command was handled, false for the default handling.
bool OnTrayCommand(unsigned command);
