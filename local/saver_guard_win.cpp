// The start of the screen-saver guard when a connection becomes active.
#include "local_state.h"
#include "main_window_win.h"

void StartSaverGuard() {
  BOOL active = FALSE;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  saverActive = static_cast<uint32_t>(active);
  if (platformVersion < 2510 && saverActive != 0) {
    UINT timeout = 0;
    SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0);
    saverTimeout = timeout;
    guardTick = GetTickCount();
  }
  guardSampled = 0;
}
