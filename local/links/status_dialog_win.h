// The status dialog listing the registered remote PCs (Windows).
#pragma once
#include "platform_win.h"

// The open status dialog, null while none is: the tray brings it to the front
// instead of opening a second.
HWND StatusDialogWindow();

void ShowStatusDialog();
void FillStatusList(HWND listBox);
