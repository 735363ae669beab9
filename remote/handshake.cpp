// The decisions of the handshake that need no platform.
#include "handshake.h"

#include <string.h>

#include "held_input.h"
#include "inject_input.h"
#include "inject_seam.h"
#include "worker_seam.h"

bool PasswordMatches(const char* offered, size_t offeredLength, const char* configured,
                     size_t configuredLength) {
  return offeredLength == configuredLength && memcmp(offered, configured, offeredLength) == 0;
}

static void PressAndRelease(uint8_t vk, uint8_t scan) {
  InjectKey(vk, scan, 0);
  InjectKey(vk, scan, KEY_FLAG_UP);
}

void BringLockKeysInLine(uint8_t helloFlags, bool capsOn, bool scrollOn, int platformVersion) {
  if (capsOn != ((helloFlags & HELLO_CAPS) != 0)) {
    if (platformVersion >= 2000) {
      InjectKey(0x10, 0x2A, 0);
      PressAndRelease(0xF0, 0x3A);
      InjectKey(0x10, 0x2A, KEY_FLAG_UP);
    } else {
      PressAndRelease(0x14, 0);
    }
  }
  if (scrollOn != ((helloFlags & HELLO_SCROLL) != 0)) PressAndRelease(0x91, 0x46);
}

void BeginAcceptedInput(const HelloRecord& hello, int primaryWidth, int primaryHeight) {
  ClearHeldInput();
  DiscardPendingMove();
  relativeMouse = (hello.flags & HELLO_RELATIVE) ? 1 : 0;
  senderWidth = hello.width != 0 ? hello.width : static_cast<int16_t>(primaryWidth);
  senderHeight = hello.height != 0 ? hello.height : static_cast<int16_t>(primaryHeight);
}

bool StartAcceptedInput(const HelloRecord& hello, int primaryWidth, int primaryHeight, bool capsOn,
                        bool scrollOn, int platformVersion) {
  if (!CreateWorker()) return false;
  // The sender's size is stored before the worker runs, which reads it.
  BeginAcceptedInput(hello, primaryWidth, primaryHeight);
  BringLockKeysInLine(hello.flags, capsOn, scrollOn, platformVersion);
  RunWorker();
  return true;
}
