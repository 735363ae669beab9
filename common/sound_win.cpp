// The sound that marks the start and the end of a connection.
#include "platform.h"

#include <mmsystem.h>

void PlayDisconnectSound() {
  // No SND_NODEFAULT: a missing file plays the system's default sound.
  PlaySoundA("QX.WAV", nullptr, SND_ASYNC | SND_FILENAME);
}
