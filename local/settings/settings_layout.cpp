// The settings dialog's layout table.
#include "settings_layout.h"

#include "resource.h"

const LayoutBox settingsDialogBox = {0, 0, 0, 530, 420};
const LayoutBox settingsVersionLabel = {0, 460, 365, 0, 0};

const LayoutBox settingsLayout[] = {
    {IDC_SET_MIRROR_GROUP, 20, 35, 200, 65},
    {IDC_SET_MIRROR_BOTH, 30, 46, 180, 15},
    {IDC_SET_MIRROR_KEYBOARD, 30, 63, 180, 15},
    {IDC_SET_MIRROR_MOUSE, 30, 80, 180, 15},
    {IDC_SET_HOTKEY_CAPTION, 240, 40, 160, 15},
    {IDC_SET_HOTKEY_CAPTURE, 240, 55, 230, 20},
    {IDC_SET_HOTKEY_DISPLAY, 240, 80, 230, 20},
    {IDC_SET_MODIFIER_CAPTION, 90, 105, 150, 15},
    {IDC_SET_CTRL, 240, 100, 60, 20},
    {IDC_SET_SHIFT, 310, 100, 60, 20},
    {IDC_SET_ALT, 380, 100, 60, 20},
    {IDC_SET_LIST_CAPTION, 25, 130, 180, 30},
    {IDC_SET_LIST, 25, 160, 180, 100},
    {IDC_SET_NAME_HINT, 230, 132, 200, 25},
    {IDC_SET_NAME, 230, 160, 200, 20},
    {IDC_SET_ENTER_HINT, 230, 190, 200, 20},
    {IDC_SET_CHANGE, 220, 215, 130, 30},
    {IDC_SET_DELETE, 360, 215, 130, 30},
    {IDC_SET_UP, 360, 260, 130, 30},
    {IDC_SET_SOUND, 25, 270, 110, 20},
    {IDC_SET_START_OFF, 210, 270, 110, 20},
    {IDC_SET_START_CHECK, 25, 290, 310, 20},
    {IDC_SET_MULTI_DISPLAY, 25, 310, 170, 20},
    {IDC_SET_LEFT_CLICK, 210, 310, 260, 20},
    {IDC_SET_TAB, 10, 10, 500, 330},
    {1, 65, 350, 80, 30},   // OK
    {2, 260, 350, 80, 30},  // Cancel
};
const int settingsLayoutCount = static_cast<int>(sizeof settingsLayout / sizeof settingsLayout[0]);
