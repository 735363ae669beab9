// VelkanR's settings file: reading PortNo, PassWord and Protect, creating the file when it is missing.
#include "settings_file.h"

#include "connection_settings.h"
#include "link_records.h"
#include "wire.h"

uint16_t PortNo = DEFAULT_PORT_NO;
char configuredPassword[SETTING_VALUE_MAX];
uint8_t Protect = LINK_OFFERED;

bool WriteDefaultSettings() {
  const bool written = WriteConnectionDefaults();
  PortNo = DEFAULT_PORT_NO;
  configuredPassword[0] = '\0';
  Protect = LINK_OFFERED;
  return written;
}

bool LoadSettings() {
  const bool created = SettingsFileOpens() || WriteDefaultSettings();
  PortNo = ReadPortNo();
  ReadPassWord(configuredPassword, sizeof configuredPassword);
  Protect = ReadProtect();
  return created;
}
