// The release of everything a connection holds, on the GUI thread.
#include "held_input.h"
#include "remote_state_win.h"

// An injection can let the system deliver the worker's synchronous end report
// (and its ReleaseAll) while a release is still going on; that second release
// then follows the first one whole instead of cutting into it.
static bool releasing;
static bool releaseAgain;

void ReleaseAll() {
  if (releasing) {
    releaseAgain = true;
    return;
  }
  releasing = true;
  do {
    releaseAgain = false;
    ReleaseHeldInput();
    ReleaseAgainIfFrontUnreached();
    ShowIdleTrayState();
    PlayDisconnectSound();
  } while (releaseAgain);
  releasing = false;
}
