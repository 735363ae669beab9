// Velkan's settings file: reading and writing the keys of section "config".
#include "settings_file.h"

#include <stdio.h>
#include <string.h>

#include "connection_settings.h"
#include "link_records.h"
#include "local_state.h"
#include "port_setting.h"
#include "remote_table.h"
#include "wire.h"

uint8_t HookSettings[HOOK_SETTINGS_SIZE];
uint16_t PortNo = DEFAULT_PORT_NO;
char PassWord[SETTING_VALUE_MAX];
uint8_t Protect = LINK_OFFERED;
uint8_t LeftClickOnOff;
uint8_t StartReChk;
uint8_t MultiDisplay;

constexpr uint8_t DEFAULT_HOTKEY = 88;  // F12
constexpr uint8_t DEFAULT_SELECT = 127;

static long long ReadNumber(const char* key, const char* fallback) {
  char value[SETTING_VALUE_MAX];
  ReadSetting(key, fallback, value, sizeof value);
  return DecimalFromText(value);
}

// The low 8 bits of the number; anything above 1 turns the option off.
static uint8_t ReadOption(const char* key) {
  uint8_t value = static_cast<uint8_t>(static_cast<unsigned long long>(ReadNumber(key, "0")));
  return value > 1 ? 0 : value;
}

static void IpKey(char* key, size_t capacity, int number) {
  snprintf(key, capacity, "ip%d", number);
}

static bool WriteNumber(const char* key, unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return WriteSetting(key, text);
}

void LoadSettings() {
  long long hotkey = ReadNumber("data0", "88");
  HookSettings[HOOK_BYTE_HOTKEY] = (hotkey < 1 || hotkey > 254) ? DEFAULT_HOTKEY : static_cast<uint8_t>(hotkey);

  long long modifiers = ReadNumber("etc0", "0");
  HookSettings[HOOK_BYTE_MODIFIERS] = (modifiers < 1 || modifiers > 7) ? 0 : static_cast<uint8_t>(modifiers);

  for (int number = 1; number <= TABLE_SLOTS; ++number) {
    char key[8];
    char name[SETTING_VALUE_MAX];
    IpKey(key, sizeof key, number);
    ReadSetting(key, "", name, sizeof name);
    if (name[0] != '\0') AddRemoteName(name);
  }
  HookSettings[HOOK_BYTE_COUNT] = remoteCount;
  connected = 0;

  HookSettings[HOOK_BYTE_SELECT] = static_cast<uint8_t>(static_cast<unsigned long long>(ReadNumber("Select", "0")));
  connectionDisabled = (HookSettings[HOOK_BYTE_SELECT] & SELECT_DISABLED) ? 1 : 0;

  LeftClickOnOff = ReadOption("LeftClickOnOff");
  StartReChk = ReadOption("StartReChk");
  MultiDisplay = ReadOption("MultiDisplay");
  if (MultiDisplay == 1) HookSettings[HOOK_BYTE_MODIFIERS] |= HOOK_MULTI_DISPLAY;

  PortNo = ReadPortNo();
  ReadPassWord(PassWord, sizeof PassWord);
  Protect = ReadProtect();
}

bool SaveSettings(bool creating) {
  // Every key is tried even after a refusal, so a file that takes some keeps
  // as much as it can.
  bool written = true;
  if (creating) written &= WriteConnectionDefaults();
  written &= WriteNumber("data0", HookSettings[HOOK_BYTE_HOTKEY]);
  written &= WriteNumber("etc0", HookSettings[HOOK_BYTE_MODIFIERS] & HOTKEY_BITS);

  int names = remoteCount < TABLE_SLOTS ? remoteCount : TABLE_SLOTS;
  for (int number = 1; number <= TABLE_SLOTS; ++number) {
    char key[8];
    IpKey(key, sizeof key, number);
    if (number <= names) {
      // A slot holds at most NAME_MAX_BYTES and its NUL; never read past it.
      char name[NAME_SLOT];
      size_t length = strnlen(remoteName[number - 1], NAME_MAX_BYTES);
      memcpy(name, remoteName[number - 1], length);
      name[length] = '\0';
      written &= WriteSetting(key, name);
    } else {
      written &= WriteSetting(key, nullptr);
    }
  }

  written &= WriteNumber("Select", HookSettings[HOOK_BYTE_SELECT]);
  written &= WriteNumber("LeftClickOnOff", LeftClickOnOff);
  written &= WriteNumber("StartReChk", StartReChk);
  written &= WriteNumber("MultiDisplay", MultiDisplay);
  return written;
}

void ResetSettings() {
  memset(HookSettings, 0, sizeof HookSettings);
  HookSettings[HOOK_BYTE_HOTKEY] = DEFAULT_HOTKEY;
  HookSettings[HOOK_BYTE_SELECT] = DEFAULT_SELECT;
  PortNo = DEFAULT_PORT_NO;
  memset(PassWord, 0, sizeof PassWord);
  Protect = LINK_OFFERED;
  LeftClickOnOff = 0;
  StartReChk = 0;
  MultiDisplay = 0;
  ClearRemoteNames();
}

bool PrepareSettings() {
  ResetSettings();
  if (!SettingsFileExists() && !SaveSettings(true)) return false;
  LoadSettings();
  return true;
}
