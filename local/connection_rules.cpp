// The handshake decisions that need no platform.
#include "connection_rules.h"

#include "settings_file.h"
#include "wire.h"

uint8_t HelloFlags(bool capsOn, bool numOn, bool scrollOn, uint8_t select) {
  uint8_t flags = HELLO_MARK;
  if (capsOn) flags |= HELLO_CAPS;
  if (numOn) flags |= HELLO_NUM;
  if (scrollOn) flags |= HELLO_SCROLL;
  if (select & SELECT_HELLO_BIT) flags |= HELLO_SELECT_BIT1;
  return flags;
}

LinkHelloFields LocalHelloFields(bool capsOn, bool numOn, bool scrollOn, uint16_t width,
                                 uint16_t height, const char* name) {
  return {HelloFlags(capsOn, numOn, scrollOn, HookSettings[HOOK_BYTE_SELECT]), static_cast<int16_t>(width),
          static_cast<int16_t>(height), name, PassWord};
}

bool PointerPlacement(uint8_t edge, uint16_t width, uint16_t height, int32_t cursorX,
                      int32_t cursorY, int16_t* x, int16_t* y) {
  if (edge & 0x10) {
    *x = static_cast<int16_t>(edge == EDGE_RIGHT ? width : 0);
    *y = static_cast<int16_t>(cursorY);
    return true;
  }
  if (edge & 0x20) {
    *x = static_cast<int16_t>(cursorX);
    *y = static_cast<int16_t>(edge == EDGE_BOTTOM ? height : 0);
    return true;
  }
  return false;
}

bool AttemptFailedEverywhere(const uint8_t* outcomes, int count) {
  bool anyEnded = false;
  for (int i = 0; i < count; ++i) {
    switch (outcomes[i]) {
      case LINK_UNDER_WAY:
      case LINK_ACCEPTED:
        return false;
      case LINK_REFUSED:
      case LINK_FAILED:
        anyEnded = true;
        break;
      default:
        break;
    }
  }
  return anyEnded;
}
