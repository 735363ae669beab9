// The items of the tray menu, rebuilt on every click.
#pragma once

struct TrayMenuItem {
  unsigned id;
  const char* text;  // null: a separator
};

constexpr int TRAY_MENU_MAX = 4;

// Exit and cancel always; while no connection is accepted (no input port
// open) also a separator and the listening toggle, whose text names what it
// will do. Returns the number of items written to items[TRAY_MENU_MAX].
int TrayMenuItems(bool inputPortOpen, bool listeningOff, TrayMenuItem* items);
