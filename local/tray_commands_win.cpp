// The commands of the tray menu.
#include "tray_commands.h"

#include "availability.h"
#include "platform.h"
#include "status_dialog.h"

bool OnTrayCommand(unsigned command) {
  switch (command) {
    case IDM_STATUS:
      if (statusDialog != nullptr) {
        SetForegroundWindow(statusDialog);
      } else {
        ShowStatusDialog();
      }
      return true;
    case IDM_RECHECK:
      checkDone = 0;
      RunAvailabilityCheck();
      return true;
    default:
      return false;
  }
}
