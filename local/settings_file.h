// Velkan's settings: the profile file beside the executable, section "config",
// and the block of live settings handed to the hook library. Portable; the
// profile calls go through profile_seam.h.
#pragma once
#include <stdint.h>

#include "hook_contract.h"

constexpr int SETTING_VALUE_MAX = 260;  // every value is read into 260 bytes

// The live settings handed to the hook library; its bytes are the HOOK_BYTE_*
// positions of hook_contract.h.
extern uint8_t HookSettings[HOOK_SETTINGS_SIZE];
extern uint16_t PortNo;
extern char PassWord[SETTING_VALUE_MAX];
extern uint8_t LeftClickOnOff;
extern uint8_t StartReChk;
extern uint8_t MultiDisplay;

// The settings as before any file is read: HookSettings all zero but byte 0 = 88
// and byte 1 = 127, PortNo 45551, PassWord empty, the options off, the remote PC
// names emptied.
void ResetSettings();
// Start-up: ResetSettings, the file created with the defaults when it does not
// exist, then read. settingsPath must be formed first. False when the missing
// file could not be created: nothing is read then, so the values in memory are
// those of a new file (an empty read would give Select 0, mirroring nothing).
bool PrepareSettings();
// Reads every key in its order, each absent or invalid value taking its default.
void LoadSettings();
// Writes the keys in their order; `creating` also writes PortNo and PassWord.
// The names are remoteName[0..remoteCount-1]. False when any write failed;
// the values in memory stay in force either way.
bool SaveSettings(bool creating);
