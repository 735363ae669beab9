// The release of everything a connection holds, on the GUI thread.
#include "held_input.h"
#include "remote_state.h"

void ReleaseAll() {
  ReleaseHeldInput();
  SetTrayState(2, "【待機中】");
  PlayDisconnectSound();
}
