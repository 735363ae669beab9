// The texts that name the folder a settings file could not be written in.
#include "settings_unsaved.h"

#include <stdio.h>
#include <string.h>

#include "profile_seam.h"
#include "text.h"

void SettingsFolderOf(const char* settingsPath, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t folder = FolderPrefixLength(settingsPath, SETTINGS_PATH_CAPACITY);
  const bool root = folder >= 2 && settingsPath[folder - 2] == ':';
  if (folder > 0 && !root) --folder;
  if (folder > capacity - 1) folder = FitText(settingsPath, capacity - 1);
  memcpy(out, settingsPath, folder);
  out[folder] = '\0';
}

void FormatSettingsNotCreated(char* out, size_t capacity, const char* settingsPath) {
  if (capacity == 0) return;
  char folder[SETTINGS_PATH_CAPACITY];
  SettingsFolderOf(settingsPath, folder, sizeof folder);
  snprintf(out, capacity,
           "設定ファイルを作成できませんでした\n\nフォルダ[ %s ]に書き込めないため、"
           "標準の設定で動作し、設定は保存されません\n設定を残すには書き込めるフォルダに置いてください",
           folder);
}

void FormatSettingsNotSaved(char* out, size_t capacity, const char* settingsPath) {
  if (capacity == 0) return;
  char folder[SETTINGS_PATH_CAPACITY];
  SettingsFolderOf(settingsPath, folder, sizeof folder);
  snprintf(out, capacity,
           "設定を保存できませんでした\n\nフォルダ[ %s ]に書き込めないため、"
           "変更した設定はVelkanを終了するまで有効です",
           folder);
}
