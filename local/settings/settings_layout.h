// Where the settings dialog's controls lie, in 96-dpi pixels of its client
// area, and their places scaled to the screen. Portable.
#pragma once
#include "dialog_scale.h"

extern const LayoutBox settingsDialogBox;
extern const LayoutBox settingsVersionLabel;  // where the version is painted (x, y)
// Every control of the dialog, the tab control and the two buttons last.
extern const LayoutBox settingsLayout[];
extern const int settingsLayoutCount;

