// Velkan's settings file: its keys, their checks at load, the save order and the live settings.
// Portable; the profile calls go through profile_seam.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hook_contract.h"
#include "profile_seam.h"

// The executable's path as the module-file-name query gives it, at most 255 bytes.
constexpr size_t SETTINGS_PATH_MAX = 255;

// The live settings handed to the hook library; its bytes are the HOOK_BYTE_*
// positions of hook_contract.h.
extern uint8_t HookSettings[HOOK_SETTINGS_SIZE];
extern uint16_t PortNo;
extern char PassWord[SETTING_VALUE_MAX];
extern uint8_t Protect;  // LinkPolicy (link_records.h): read at load, never written by a save
extern uint8_t LeftClickOnOff;
extern uint8_t StartReChk;
extern uint8_t MultiDisplay;

// The settings as before any file is read: HookSettings all zero but byte 0 = 88
// and byte 1 = 127, PortNo 45551, PassWord empty, Protect 1, the options off, the remote PC
// names emptied.
void ResetSettings();
// Start-up: ResetSettings, the file created with the defaults when it does not
// exist, then read. settingsPath must be formed first, with SETTINGS_PATH_MAX.
// False when the missing file could not be created: nothing is read then, so the
// values in memory are those of a new file (an empty read would give Select 0,
// mirroring nothing).
bool PrepareSettings();
// Reads every key in its order, each absent or invalid value taking its default.
void LoadSettings();
// Writes the keys in their order; `creating` also writes PortNo, PassWord and Protect.
// The names are remoteName[0..remoteCount-1]. False when any write failed;
// the values in memory stay in force either way.
bool SaveSettings(bool creating);
