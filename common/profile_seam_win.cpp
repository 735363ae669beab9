// The settings file on Windows: section "config" of the profile file beside the
// executable, through the ANSI profile functions.
#include "profile_seam.h"

#include "platform_win.h"

char settingsPath[SETTINGS_PATH_CAPACITY];

static const char SECTION[] = "config";

void FormSettingsPath(size_t pathMax) {
  if (pathMax > SETTINGS_PATH_CAPACITY - 1) pathMax = SETTINGS_PATH_CAPACITY - 1;
  // One byte more than the limit, so a path of exactly pathMax bytes is not
  // reported as cut short.
  DWORD length = GetModuleFileNameA(nullptr, settingsPath, static_cast<DWORD>(pathMax + 1));
  if (length > pathMax) length = static_cast<DWORD>(pathMax);
  settingsPath[length] = '\0';
  if (length >= 3) memcpy(settingsPath + length - 3, "ini", 3);
}

void ReadSetting(const char* key, const char* fallback, char* out, size_t capacity) {
  GetPrivateProfileStringA(SECTION, key, fallback, out, static_cast<DWORD>(capacity), settingsPath);
}

bool WriteSetting(const char* key, const char* value) {
  return WritePrivateProfileStringA(SECTION, key, value, settingsPath) != 0;
}

bool SettingsFileOpens() {
  HANDLE file = CreateFileA(settingsPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool SettingsFileExists() {
  if (GetFileAttributesA(settingsPath) != INVALID_FILE_ATTRIBUTES) return true;
  // Only a file that is not there counts as missing; one that cannot be looked
  // at now (locked, no access) must not be overwritten with the defaults.
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}
