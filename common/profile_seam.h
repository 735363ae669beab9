// The seam to a program's settings file: section "config" of the ini file beside its executable.
#pragma once
#include <stddef.h>

constexpr size_t SETTINGS_PATH_CAPACITY = 260;  // both programs' path buffers
constexpr int SETTING_VALUE_MAX = 260;          // every value is read into 260 bytes

// The file's path: the executable's path with its last three characters replaced by "ini".
extern char settingsPath[SETTINGS_PATH_CAPACITY];
// Forms settingsPath from the executable's path, cut to pathMax bytes (below
// SETTINGS_PATH_CAPACITY); each program gives its own limit (Windows only).
void FormSettingsPath(size_t pathMax);

// Reads key into out (capacity bytes), giving fallback when the key is absent.
void ReadSetting(const char* key, const char* fallback, char* out, size_t capacity);
// Writes key = value; a null value deletes the key. False when the file did
// not take it (a read-only or protected folder, a locked file).
bool WriteSetting(const char* key, const char* value);
// True when the settings file exists (a file that cannot be opened counts as existing).
bool SettingsFileExists();
// True when the settings file opens for no access: VelkanR's test, in which a
// file that is there but does not open (a folder of that name) counts as missing.
bool SettingsFileOpens();
