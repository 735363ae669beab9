// Velkan's settings: the profile file beside the executable, section "config",
// and the block of live settings handed to the hook library. Portable; the
// profile calls go through profile_seam.h.
#pragma once
#include <stdint.h>

constexpr int SETTING_VALUE_MAX = 260;  // every value is read into 260 bytes

// HookSettings: 0 hotkey scan code, 1 Select, 2 remote PC count, 3 16,
// 4 hotkey modifiers (bit 0 Ctrl, 1 Shift, 2 Alt) plus bit 3 for MultiDisplay.
extern uint8_t HookSettings[5];
extern uint16_t PortNo;
extern char PassWord[SETTING_VALUE_MAX];
extern uint8_t LeftClickOnOff;
extern uint8_t StartReChk;
extern uint8_t MultiDisplay;

// Select bits
enum : uint8_t {
  SELECT_HELLO_BIT = 0x02,
  SELECT_KEYBOARD = 0x04,
  SELECT_MOUSE = 0x08,
  SELECT_SOUND = 0x20,
  SELECT_DISABLED = 0x80,
};

// Start-up: HookSettings preset (all zero but byte 0 = 88, byte 1 = 127), the
// remote PC names emptied, the file created with the defaults when it does not
// exist, then read. settingsPath must be formed first.
void PrepareSettings();
// Reads every key in its order, each absent or invalid value taking its default.
void LoadSettings();
// Writes the keys in their order; `creating` also writes PortNo and PassWord.
// The names come from PendingNames[0..remoteCount-1].
void SaveSettings(bool creating);
