// An item of a tray menu. Portable, so that each program's item lists can be
// built and checked without the platform; platform_win.h shows them.
#pragma once

struct TrayMenuItem {
  unsigned id;
  const char* text;  // null: a separator
};
