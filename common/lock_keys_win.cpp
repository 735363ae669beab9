// The lock keys' toggle state, for the handshake of both programs.
#include "lock_keys.h"

#include <windows.h>

bool LockKeyToggled(int vk) {
  // A thread that reads no keyboard input of its own may be shown only the
  // changes made after it started (Wine does so): a toggle made before would
  // read as off. Asking the system's own state first brings it into this
  // thread's view.
  GetAsyncKeyState(vk);
  return (GetKeyState(vk) & 1) != 0;
}
