// VelkanR's settings file: reading PortNo and PassWord, creating the file when it is missing.
#include "settings_file.h"

#include "connection_settings.h"
#include "wire.h"

uint16_t PortNo = DEFAULT_PORT_NO;
char configuredPassword[SETTING_VALUE_MAX];

bool WriteDefaultSettings() {
  const bool written = WriteConnectionDefaults();
  PortNo = DEFAULT_PORT_NO;
  configuredPassword[0] = '\0';
  return written;
}

bool LoadSettings() {
  const bool created = SettingsFileOpens() || WriteDefaultSettings();
  PortNo = ReadPortNo();
  ReadPassWord(configuredPassword, sizeof configuredPassword);
  return created;
}
