// The connection state Velkan's parts share, and the release of this PC's keys
// when a connection ends.
#include "local_state.h"

#include "release_seam.h"
#include "settings_file.h"

uint8_t connected;
uint8_t connectionDisabled;
uint8_t hookLoaded;
int16_t remotePlatformVersion;
uint16_t lastMouseX, lastMouseY;
uint32_t saverActive, saverTimeout, guardTick, guardSampled;
int32_t guardPointX, guardPointY;

// The modifiers, Delete and Insert, generic and per side: their releases may
// have been kept from this PC while its input went to the remote PCs.
static const uint8_t releasedKeys[] = {0x11, 0x10, 0x12, 0x2E, 0x2D, 0xA2,
                                       0xA0, 0xA4, 0xA3, 0xA1, 0xA5};

void ResetLocalState() {
  connected = 0;
  connectionDisabled = 0;
  hookLoaded = 0;
  remotePlatformVersion = 0;
  lastMouseX = lastMouseY = 0;
  saverActive = saverTimeout = guardTick = guardSampled = 0;
  guardPointX = guardPointY = 0;
}

void ReleaseAllLocal() {
  connected = 0;
  if (hookLoaded) TellHookLibrary(0);
  SetTrayState(TRAY_READY, "");
  for (uint8_t vk : releasedKeys) InjectLocalKey(vk, 0, INJECT_KEYUP, 0);
  InjectLeftButtonUp();
  // With keyboard and mouse mirrored the hook library may have hidden the
  // cursor: bring its display count back to exactly 0.
  if ((HookSettings[HOOK_BYTE_SELECT] & (SELECT_KEYBOARD | SELECT_MOUSE)) == (SELECT_KEYBOARD | SELECT_MOUSE)) {
    int count = ShowCursorStep(true);
    while (count > 0) count = ShowCursorStep(false);
    while (count < 0) count = ShowCursorStep(true);
  }
  if (HookSettings[HOOK_BYTE_SELECT] & SELECT_SOUND) PlayDisconnectSound();
}
