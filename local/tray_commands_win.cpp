// The tray icon's clicks and the commands of its menu.
#include "tray_commands_win.h"

#include "availability_win.h"
#include "connection_control_win.h"
#include "hook_library_win.h"
#include "local_state.h"
#include "local_tray_menu.h"
#include "main_window_win.h"
#include "settings_dialog_win.h"
#include "settings_file.h"
#include "status_dialog_win.h"

void ToggleConnectionFeature() {
  if (!connectionDisabled) {
    connectionDisabled = 1;
    StopRejoins();
    SetTrayState(TRAY_DISABLED, "【無効】");
    UnloadHookLibrary();
    return;
  }
  connectionDisabled = 0;
  if (LoadHookLibrary() != HOOK_LOADED) {
    // Its message has been shown; without a working library the program ends.
    SendMessageA(mainWindow, WM_DESTROY, 0, 0);
    return;
  }
  SetTrayState(TRAY_READY, "");
}

static void Settings() {
  HWND open = SettingsDialogWindow();
  if (open != nullptr) {
    SetForegroundWindow(open);
  } else {
    OpenSettings();
  }
}

void OnTrayMessage(LPARAM mouseMessage) {
  if (mouseMessage == WM_RBUTTONUP) {
    TrayMenuItem items[LOCAL_TRAY_MENU_MAX];
    int count = LocalTrayMenuItems(connected != 0, SettingsDialogWindow() != nullptr, connectionDisabled != 0,
                                   items);
    ShowTrayMenu(trayMenu, LOCAL_TRAY_MENU_POSITIONS, items, count, mainWindow);
  } else if (mouseMessage == WM_LBUTTONUP) {
    EmptyTrayMenu(trayMenu, LOCAL_TRAY_MENU_POSITIONS);
    if (LeftClickOnOff == 0) {
      Settings();
    } else if (!ConnectionInUse()) {
      ToggleConnectionFeature();
    }
  }
}

bool OnTrayCommand(unsigned command) {
  switch (command) {
    case IDM_STATUS: {
      HWND open = StatusDialogWindow();
      if (open != nullptr) {
        SetForegroundWindow(open);
      } else {
        ShowStatusDialog();
      }
      return true;
    }
    case IDM_SETTINGS:
      Settings();
      return true;
    // A menu opened while idle may be answered after a connection has begun
    // (the hotkey works while the menu is open). Switching the library off
    // then would leave the connection without its hotkey, and a check would
    // mark its remote PCs unreachable: neither acts while a connection is in use.
    case IDM_TOGGLE:
      if (!ConnectionInUse()) ToggleConnectionFeature();
      return true;
    case IDM_RECHECK:
      if (!ConnectionInUse()) {
        checkDone = 0;
        RunAvailabilityCheck();
      }
      return true;
    case IDM_EXIT:
      // The wait dialog and its thread are left alone.
      TearDownMainWindow(false);
      return true;
    default:
      return false;
  }
}
