// The status dialog listing the registered remote PCs (Windows).
#pragma once
#include "platform.h"

extern HWND statusDialog;

void ShowStatusDialog();
void FillStatusList(HWND listBox);
