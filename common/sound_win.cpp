// The sound that marks the end of a connection, and at VelkanR also its start.
#include "platform_win.h"

#include <mmsystem.h>

#include "text.h"

static const char SOUND_FILE[] = "QX.WAV";
constexpr size_t SOUND_NAME_MAX = 255;  // PlaySound takes 256 characters with the NUL

// The file beside the executable, into path; false when there is none. The
// programs start from the Startup folder or a shortcut with another working
// folder, where the bare name finds nothing.
static bool SoundBesideProgram(char* path, DWORD capacity) {
  const DWORD module = GetModuleFileNameA(nullptr, path, capacity);
  if (module == 0 || module >= capacity) return false;  // cut short: no path to trust
  path[module] = '\0';
  const size_t folder = FolderPrefixLength(path, capacity);
  if (folder == 0) return false;
  path[folder] = '\0';
  const size_t length = folder + sizeof SOUND_FILE - 1;
  if (length > SOUND_NAME_MAX || AppendText(path, capacity, SOUND_FILE) != length) return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void PlayDisconnectSound() {
  // SND_NODEFAULT: a missing file stays silent instead of the system's ding.
  const DWORD flags = SND_ASYNC | SND_FILENAME | SND_NODEFAULT;
  char path[MAX_PATH];
  PlaySoundA(SoundBesideProgram(path, sizeof path) ? path : SOUND_FILE, nullptr, flags);
}

void PrepareSoundOutput() {
  // A format query opens nothing for playing and makes no sound; any plain PCM
  // format will do, and the answer is not needed.
  WAVEFORMATEX format;
  ZeroMemory(&format, sizeof format);
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 22050;
  format.wBitsPerSample = 8;
  format.nBlockAlign = 1;
  format.nAvgBytesPerSec = 22050;
  waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
}
