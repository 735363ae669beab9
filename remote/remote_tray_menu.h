// The items of VelkanR's tray menu, rebuilt on every click.
#pragma once
#include "tray_menu.h"

constexpr int TRAY_MENU_MAX = 4;
// Positions emptied before each rebuild: more than the menu ever holds.
constexpr int TRAY_MENU_POSITIONS = 10;

// Exit and cancel always; while no connection is accepted (no input port
// open) also a separator and the listening toggle, whose text names what it
// will do. Returns the number of items written to items[TRAY_MENU_MAX].
int TrayMenuItems(bool inputPortOpen, bool listeningOff, TrayMenuItem* items);
