// The settings dialog's working copy, its option rules and OK's comparison.
#include "pending_settings.h"

#include <string.h>

#include "hook_contract.h"
#include "name_list.h"
#include "resource.h"
#include "settings_file.h"

PendingValues PendingSettings;
uint8_t ListChanged;
uint8_t SettingsApplied;

// The slots the dialog edits: maxRemotes, never beyond the first 20.
static int EditedSlots() { return maxRemotes < MAX_REMOTES ? maxRemotes : MAX_REMOTES; }

void ResetSettingsDialogState() {
  PendingSettings = PendingValues{};
  memset(PendingNames, 0, sizeof PendingNames);
  ListChanged = 0;
  SettingsApplied = 0;
  EntryTarget = NO_ENTRY_TARGET;
  EntryDirty = 0;
  PendingCount = 0;
}

uint8_t CountLeadingNames(const char (*names)[NAME_SLOT]) {
  uint8_t count = 0;
  while (count < EditedSlots() && names[count][0] != '\0') ++count;
  return count;
}

void TakeLiveSettings() {
  PendingSettings.hotkey = HookSettings[HOOK_BYTE_HOTKEY];
  PendingSettings.select = HookSettings[HOOK_BYTE_SELECT];
  PendingSettings.etc0 = HookSettings[HOOK_BYTE_MODIFIERS];
  PendingSettings.leftClickOnOff = LeftClickOnOff;
  PendingSettings.startReChk = StartReChk;
  PendingSettings.multiDisplay = MultiDisplay;
  for (int i = 0; i < MAX_REMOTES; ++i) {
    memcpy(PendingNames[i], remoteName[i], NAME_SLOT);
    PendingNames[i][NAME_MAX_BYTES] = '\0';
  }
  ListChanged = 0;
  remoteCount = CountLeadingNames(remoteName);
  PendingCount = remoteCount;
}

int MirrorRadioFor(uint8_t select) {
  const bool keyboard = (select & SELECT_KEYBOARD) != 0;
  const bool mouse = (select & SELECT_MOUSE) != 0;
  if (keyboard && mouse) return IDC_SET_MIRROR_BOTH;
  if (keyboard) return IDC_SET_MIRROR_KEYBOARD;
  if (mouse) return IDC_SET_MIRROR_MOUSE;
  return 0;
}

static void SetBit(uint8_t* value, uint8_t bit, bool on) {
  *value = static_cast<uint8_t>(on ? (*value | bit) : (*value & ~bit));
}

bool ApplyOptionClick(int id, bool checked) {
  PendingValues& p = PendingSettings;
  switch (id) {
    case IDC_SET_MIRROR_BOTH:
      if (checked) p.select |= SELECT_KEYBOARD | SELECT_MOUSE;
      return true;
    case IDC_SET_MIRROR_KEYBOARD:
      if (checked) {
        SetBit(&p.select, SELECT_KEYBOARD, true);
        SetBit(&p.select, SELECT_MOUSE, false);
      }
      return true;
    case IDC_SET_MIRROR_MOUSE:
      if (checked) {
        SetBit(&p.select, SELECT_MOUSE, true);
        SetBit(&p.select, SELECT_KEYBOARD, false);
      }
      return true;
    case IDC_SET_SOUND: SetBit(&p.select, SELECT_SOUND, checked); return true;
    case IDC_SET_START_OFF: SetBit(&p.select, SELECT_DISABLED, checked); return true;
    case IDC_SET_CTRL: SetBit(&p.etc0, HOTKEY_CTRL, checked); return true;
    case IDC_SET_SHIFT: SetBit(&p.etc0, HOTKEY_SHIFT, checked); return true;
    case IDC_SET_ALT: SetBit(&p.etc0, HOTKEY_ALT, checked); return true;
    case IDC_SET_LEFT_CLICK: p.leftClickOnOff = checked ? 1 : 0; return true;
    case IDC_SET_START_CHECK: p.startReChk = checked ? 1 : 0; return true;
    case IDC_SET_MULTI_DISPLAY: p.multiDisplay = checked ? 1 : 0; return true;
    default: return false;
  }
}

bool PendingDiffersFromLive() {
  bool changed = false;
  for (int i = 0; i < EditedSlots(); ++i) {
    if (strncmp(PendingNames[i], remoteName[i], NAME_SLOT) != 0) {
      changed = true;
      ListChanged = 1;
      break;
    }
  }
  const PendingValues& p = PendingSettings;
  if (p.hotkey != HookSettings[HOOK_BYTE_HOTKEY] || p.select != HookSettings[HOOK_BYTE_SELECT] ||
      p.etc0 != HookSettings[HOOK_BYTE_MODIFIERS] || p.leftClickOnOff != LeftClickOnOff ||
      p.startReChk != StartReChk || p.multiDisplay != MultiDisplay)
    changed = true;
  return changed;
}

void ApplyPendingValues() {
  const PendingValues& p = PendingSettings;
  HookSettings[HOOK_BYTE_HOTKEY] = p.hotkey;
  HookSettings[HOOK_BYTE_SELECT] = p.select;
  LeftClickOnOff = p.leftClickOnOff;
  StartReChk = p.startReChk;
  MultiDisplay = p.multiDisplay;
  HookSettings[HOOK_BYTE_MODIFIERS] =
      static_cast<uint8_t>((p.etc0 & HOTKEY_BITS) | (p.multiDisplay == 1 ? HOOK_MULTI_DISPLAY : 0));
  // Of the fixed byte only bit 4 (its 16) stays.
  HookSettings[HOOK_BYTE_FIXED] &= 0x10;
  remoteCount = PendingCount;
  SettingsApplied = 1;
}
