// The settings file on Windows: section "config" of the profile file beside the
// executable.
#include "profile_seam.h"

#include "platform.h"

char settingsPath[260];

static const char SECTION[] = "config";
constexpr DWORD MODULE_PATH_MAX = 255;

void FormSettingsPath() {
  DWORD length = GetModuleFileNameA(nullptr, settingsPath, MODULE_PATH_MAX + 1);
  if (length > MODULE_PATH_MAX) length = MODULE_PATH_MAX;
  settingsPath[length] = '\0';
  if (length >= 3) memcpy(settingsPath + length - 3, "ini", 3);
}

void ReadSetting(const char* key, const char* fallback, char* out, size_t capacity) {
  GetPrivateProfileStringA(SECTION, key, fallback, out, static_cast<DWORD>(capacity), settingsPath);
}

bool WriteSetting(const char* key, const char* value) {
  return WritePrivateProfileStringA(SECTION, key, value, settingsPath) != 0;
}

bool SettingsFileExists() {
  if (GetFileAttributesA(settingsPath) != INVALID_FILE_ATTRIBUTES) return true;
  // Only a file that is not there counts as missing; one that cannot be looked
  // at now (locked, no access) must not be overwritten with the defaults.
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}
