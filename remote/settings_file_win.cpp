// VelkanR.ini beside the executable, section "config": PortNo and PassWord.
#include "port_setting.h"
#include "remote_state.h"
#include "text.h"

char settingsPath[255];
uint16_t PortNo = DEFAULT_PORT_NO;
char configuredPassword[SETTING_BUFFER];

static const char section[] = "config";

// The executable's path (at most 254 bytes) with its last three characters
// replaced by "ini".
static void FindSettingsPath() {
  DWORD length = GetModuleFileNameA(nullptr, settingsPath, sizeof settingsPath - 1);
  if (length > sizeof settingsPath - 1) length = sizeof settingsPath - 1;
  settingsPath[length] = '\0';
  size_t keep = length >= 3 ? length - 3 : 0;
  settingsPath[keep] = '\0';
  AppendText(settingsPath, sizeof settingsPath, "ini");
}

// False when the file did not take a key (a read-only or protected folder).
static bool WriteDefaultSettings() {
  const bool port = WritePrivateProfileStringA(section, "PortNo", "45551", settingsPath) != 0;
  const bool password = WritePrivateProfileStringA(section, "PassWord", "", settingsPath) != 0;
  PortNo = DEFAULT_PORT_NO;
  configuredPassword[0] = '\0';
  return port && password;
}

bool LoadSettings() {
  FindSettingsPath();
  bool created = true;
  HANDLE file = CreateFileA(settingsPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    created = WriteDefaultSettings();
  } else {
    CloseHandle(file);
  }
  char value[SETTING_BUFFER];
  GetPrivateProfileStringA(section, "PortNo", "45551", value, sizeof value, settingsPath);
  PortNo = PortNoFromText(value);
  GetPrivateProfileStringA(section, "PassWord", "", configuredPassword, sizeof configuredPassword,
                           settingsPath);
  return created;
}
