// VelkanR's settings file: reading PortNo, PassWord and Protect, creating the file when it is missing.
#include "settings_file.h"

#include "connection_settings.h"
#include "link_records.h"
#include "wire.h"

uint16_t PortNo = DEFAULT_PORT_NO;
char configuredPassword[SETTING_VALUE_MAX];
uint8_t Protect = LINK_OFFERED;

bool WriteDefaultSettings() {
  const bool connectionWritten = WriteConnectionDefaults();
  // Written into a new file so that the setting is there to be found; a file
  // without it is never completed, its absence reads as the same offer.
  const bool protectWritten = WriteSetting("Protect", "1");
  PortNo = DEFAULT_PORT_NO;
  configuredPassword[0] = '\0';
  Protect = LINK_OFFERED;
  return connectionWritten && protectWritten;
}

bool LoadSettings() {
  const bool created = SettingsFileOpens() || WriteDefaultSettings();
  PortNo = ReadPortNo();
  ReadPassWord(configuredPassword, sizeof configuredPassword);
  Protect = ReadProtect();
  return created;
}
