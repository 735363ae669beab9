// What the programs say when their settings file beside the executable cannot
// be written (a read-only or protected program folder), naming the folder by its
// path: both at start-up, Velkan's settings dialog when it saves.
#pragma once
#include <stddef.h>

// The folder of the settings file: its path up to the last separator, which is
// kept only for a drive's root ("C:\"); always terminated within capacity bytes.
void SettingsFolderOf(const char* settingsPath, char* out, size_t capacity);

// The start-up box when a missing settings file cannot be created: the
// program runs with a new file's values and keeps none of them.
void FormatSettingsNotCreated(char* out, size_t capacity, const char* settingsPath);

// Velkan's settings dialog's box in place of its success text when the changes
// could not be written: they hold only until the program ends.
void FormatSettingsNotSaved(char* out, size_t capacity, const char* settingsPath);
