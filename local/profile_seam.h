// The seam to the settings file: section "config" of the profile file.
#pragma once
#include <stddef.h>

// The file's path: the executable's path with its last three characters replaced by "ini".
extern char settingsPath[260];
// Forms settingsPath from the executable's path (Windows only).
void FormSettingsPath();

// Reads key into out (capacity bytes), giving fallback when the key is absent.
void ReadSetting(const char* key, const char* fallback, char* out, size_t capacity);
// Writes key = value; a null value deletes the key. False when the file did
// not take it (a read-only or protected folder, a locked file).
bool WriteSetting(const char* key, const char* value);
// True when the settings file exists (a file that cannot be opened counts as existing).
bool SettingsFileExists();
