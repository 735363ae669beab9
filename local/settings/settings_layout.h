// Where the settings dialog's controls lie, in 96-dpi pixels of its client
// area, and their places scaled to the screen. Portable.
#pragma once
#include "dialog_scale.h"

struct LayoutBox {
  int id;  // control id; 0 for the dialog window itself (outer size, x and y kept)
  int x, y, width, height;
};

extern const LayoutBox settingsDialogBox;
extern const LayoutBox settingsVersionLabel;  // where "Ver.2.02" is painted (x, y)
// Every control of the dialog, the tab control and the two buttons last.
extern const LayoutBox settingsLayout[];
extern const int settingsLayoutCount;

// box with x and width scaled by scale.x, y and height by scale.y, each truncated.
LayoutBox ScaledBox(const LayoutBox& box, DpiScale scale);
