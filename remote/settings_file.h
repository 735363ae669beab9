// VelkanR's settings file: PortNo and PassWord of section "config", read once at start-up.
// Portable; the profile calls go through profile_seam.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "profile_seam.h"

// The executable's path as start-up takes it, at most 254 bytes.
constexpr size_t SETTINGS_PATH_MAX = 254;

extern uint16_t PortNo;
extern char configuredPassword[SETTING_VALUE_MAX];

// The defaults into the file and into memory: PortNo 45551, an empty password.
// False when the file did not take a key (a read-only or protected folder).
bool WriteDefaultSettings();
// Reads PortNo and PassWord, creating a missing file with the defaults first;
// settingsPath must be formed first, with SETTINGS_PATH_MAX. False when that
// file could not be created: the defaults are in use and nothing is kept. A bad
// PortNo is used as 45551 and left in the file as it stands.
bool LoadSettings();
