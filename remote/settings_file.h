// VelkanR's settings file: PortNo, PassWord and Protect of section "config", read once at start-up.
// Portable; the profile calls go through profile_seam.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "profile_seam.h"

// The executable's path as start-up takes it, at most 254 bytes.
constexpr size_t SETTINGS_PATH_MAX = 254;

extern uint16_t PortNo;
extern char configuredPassword[SETTING_VALUE_MAX];
extern uint8_t Protect;  // LinkPolicy (link_records.h)

// The defaults into the file and into memory: PortNo 45551, an empty password,
// Protect 1 (the offer). False when the file did not take a key (a read-only
// or protected folder).
bool WriteDefaultSettings();
// Reads PortNo, PassWord and Protect, creating a missing file with the defaults
// first; settingsPath must be formed first, with SETTINGS_PATH_MAX. False when
// that file could not be created: the defaults are in use and nothing is kept.
// A bad PortNo is used as 45551, a bad or absent Protect as 1, and both are
// left in the file as they stand.
bool LoadSettings();
