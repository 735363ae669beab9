// Input forwarding to the remote PCs.
#include "forwarding.h"

#include <string.h>

#include "forward_seam.h"
#include "forward_target.h"
#include "hook_contract.h"
#include "local_state.h"

// The records are built here, on the sender; each is complete before it is
// handed on, and the fan-out copies it for the send threads.
static uint8_t sendBuffer[KEY_RECORD_LEN > MOUSE_RECORD_LEN ? KEY_RECORD_LEN : MOUSE_RECORD_LEN];
uint8_t heldWinKey;
uint8_t heldWinScan;

constexpr uint8_t VK_CAPS = 0x14;
constexpr uint8_t VK_NUM = 0x90;
constexpr uint8_t VK_BREAK = 0x03;
constexpr uint8_t VK_LEFT_WIN = 0x5B;
constexpr uint8_t VK_RIGHT_WIN = 0x5C;
constexpr uint8_t SCAN_NUM = 0x45;
constexpr uint8_t SCAN_SCROLL = 0x46;

void ResetForwarding() {
  memset(sendBuffer, 0, sizeof sendBuffer);
  heldWinKey = 0;
  heldWinScan = 0;
}

static void SendKey(bool extended, bool up, uint8_t vk, uint8_t scan) {
  size_t length = BuildKeyRecord(sendBuffer, sizeof sendBuffer, up, extended, vk, scan);
  SendToAll(sendBuffer, static_cast<int>(length));
}

// The held-back release of a Windows key always goes as an extended key-up (0x61).
static void SendHeldWinRelease() { SendKey(true, true, heldWinKey, heldWinScan); }

uint8_t CorrectedVirtualKey(uint8_t vk, uint8_t scan, bool extended) {
  // NumLock comes as an extended 0x45 and Ctrl+Break as an extended 0x46, and
  // the rows below would make them Pause and ScrollLock.
  if (extended && scan == SCAN_NUM && vk == VK_NUM) return vk;
  if (extended && scan == SCAN_SCROLL && vk == VK_BREAK) return vk;
  if (extended && scan == 0x45) return 0x13;
  if (extended && scan == 0x35) return 0x6F;
  if (extended && scan == 0x37) return 0x2C;
  if (scan == 0x5B || scan == 0x5C || scan == 0x5D) return scan;
  if (scan == 0x29 || !extended) return vk;
  switch (scan) {
    case 0x20: case 0x21: case 0x2E: case 0x30: case 0x32:
    case 0x5E: case 0x5F: case 0x63: case 0x65: case 0x6C:
      return vk;
    default:
      break;
  }
  uint8_t mapped = MapScanToVk(scan);
  return mapped != 0 ? mapped : vk;
}

static bool IsWinKey(uint8_t vk) { return vk == VK_LEFT_WIN || vk == VK_RIGHT_WIN; }

// Shift + Caps Lock, as the hook library decided at the key's press. This PC
// toggles from the user's own press; an old remote PC takes the toggle as a
// press and a release instead of the key's own event, once per press: a
// repeat would toggle it again. Returns true when the remote PCs have been
// served in full.
static bool CapsLockWithShift(bool extended, bool up, bool repeat) {
  if (up || remotePlatformVersion >= 2000) return false;
  if (!repeat) {
    SendKey(extended, false, VK_CAPS, CAPS_LOCK_SCAN);
    SendKey(extended, true, VK_CAPS, CAPS_LOCK_SCAN);
  }
  return true;
}

void ForwardKey(uint32_t keyCode, uint32_t keyInfo, int localVersion) {
  const KeyMessage key = DecodeKeyMessage(keyCode, keyInfo);
  uint8_t vk = key.vk;
  const uint8_t scan = key.scan;
  const bool extended = key.extended;
  const bool up = key.released;
  // Below 2000 the Windows key's own release cannot be relied on, so it is sent
  // early: with the next key released, or when the Windows key repeats.
  bool holdBack = localVersion < 2000;

  if (localVersion > 2000) vk = CorrectedVirtualKey(vk, scan, extended);

  if (scan == CAPS_LOCK_SCAN && key.capsWithShift && CapsLockWithShift(extended, up, key.repeat)) {
    return;
  }

  if (holdBack && heldWinKey != 0 && IsWinKey(vk)) {
    SendHeldWinRelease();
    heldWinKey = 0;
    return;
  }

  SendKey(extended, up, vk, scan);

  if (!holdBack) return;
  if (IsWinKey(vk) && !up) {
    heldWinKey = vk;
    heldWinScan = scan;
  } else if (heldWinKey != 0 && up) {
    SendHeldWinRelease();
    heldWinKey = 0;
  }
}

// The screen-saver guard of the old platforms: once the saver's time-out has
// passed without a move getting through, only a move that really changes the
// cursor position is sent (and restarts the time-out); everything else is
// dropped. Returns true when the event may go on.
static bool PassesSaverGuard(bool move) {
  uint32_t elapsed = TickCount() - guardTick;
  if (static_cast<uint64_t>(elapsed) <= static_cast<uint64_t>(saverTimeout) * 1000u) return true;
  if (!move) return false;
  if (!guardSampled) {
    PhysicalCursorPos(&guardPointX, &guardPointY);
    guardSampled = 1;
    return false;
  }
  int32_t x = 0;
  int32_t y = 0;
  PhysicalCursorPos(&x, &y);
  if (x == guardPointX && y == guardPointY) return false;
  guardSampled = 0;
  guardTick = TickCount();
  return true;
}

void ForwardMouse(uint32_t message, uint32_t position, int localVersion) {
  const MouseMessage mouse = DecodeMouseMessage(message, position);
  const bool move = mouse.move;
  // When the sends fall behind the mouse, a move that a newer one already waits
  // right behind is skipped as if it had never come, so the lag stays bounded.
  // Anything else waiting first (a key, a button, a control event) keeps it:
  // the move must reach the remote PCs before what follows it does. Keys and
  // buttons are never skipped and keep their order, so a click still lands
  // where the pointer was.
  if (move && NextInputIsMove()) return;
  if (localVersion < 2510 && saverActive != 0 && !PassesSaverGuard(move)) return;
  if (move) {
    if (mouse.x == lastMouseX && mouse.y == lastMouseY) return;
    lastMouseX = mouse.x;
    lastMouseY = mouse.y;
  }
  size_t length = BuildMouseRecord(sendBuffer, sizeof sendBuffer,
                                   static_cast<uint8_t>(message & 0x0F), position);
  SendToAll(sendBuffer, static_cast<int>(length));
}
