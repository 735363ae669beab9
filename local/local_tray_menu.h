// The items of Velkan's tray menu, rebuilt on every right click.
#pragma once
#include "tray_menu.h"

constexpr int LOCAL_TRAY_MENU_MAX = 7;
// Positions emptied before each rebuild: more than the menu ever holds.
constexpr int LOCAL_TRAY_MENU_POSITIONS = 20;

// While connected only the status; otherwise exit, cancel, a separator, the
// start-up check (left out while the settings dialog is open), the feature
// toggle naming what it will do, the settings and the status. Returns the
// number of items written to items[LOCAL_TRAY_MENU_MAX].
int LocalTrayMenuItems(bool isConnected, bool settingsOpen, bool featureOff, TrayMenuItem* items);
