// Resource identifiers of VelkanR.
#pragma once

#define IDI_REMOTE 201
#define IDI_WAITING 202
#define IDI_OFF 203
#define IDR_TRAY_MENU 102
