// The settings dialog's working copy taken and applied, and its option rules.
#include "pending_settings.h"

#include <string.h>

#include "hook_contract.h"
#include "resource.h"
#include "settings_file.h"

void TakeLiveSettings(SettingsDraft& draft) {
  draft = SettingsDraft{};
  PendingValues& p = draft.PendingSettings;
  p.hotkey = HookSettings[HOOK_BYTE_HOTKEY];
  p.select = HookSettings[HOOK_BYTE_SELECT];
  p.etc0 = HookSettings[HOOK_BYTE_MODIFIERS];
  p.leftClickOnOff = LeftClickOnOff;
  p.startReChk = StartReChk;
  p.multiDisplay = MultiDisplay;
  for (int i = 0; i < MAX_REMOTES; ++i) {
    memcpy(draft.PendingNames[i], remoteName[i], NAME_SLOT);
    draft.PendingNames[i][NAME_MAX_BYTES] = '\0';
  }
  remoteCount = LeadingNameCount();
  draft.PendingCount = remoteCount;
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

bool ApplyOptionClick(SettingsDraft& draft, int id, bool checked) {
  PendingValues& p = draft.PendingSettings;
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

bool PendingDiffersFromLive(SettingsDraft& draft) {
  bool changed = false;
  for (int i = 0; i < EditedSlots(); ++i) {
    if (strncmp(draft.PendingNames[i], remoteName[i], NAME_SLOT) != 0) {
      changed = true;
      draft.ListChanged = 1;
      break;
    }
  }
  const PendingValues& p = draft.PendingSettings;
  if (p.hotkey != HookSettings[HOOK_BYTE_HOTKEY] || p.select != HookSettings[HOOK_BYTE_SELECT] ||
      p.etc0 != HookSettings[HOOK_BYTE_MODIFIERS] || p.leftClickOnOff != LeftClickOnOff ||
      p.startReChk != StartReChk || p.multiDisplay != MultiDisplay)
    changed = true;
  return changed;
}

void ApplyDraft(SettingsDraft& draft) {
  const PendingValues& p = draft.PendingSettings;
  HookSettings[HOOK_BYTE_HOTKEY] = p.hotkey;
  HookSettings[HOOK_BYTE_SELECT] = p.select;
  LeftClickOnOff = p.leftClickOnOff;
  StartReChk = p.startReChk;
  MultiDisplay = p.multiDisplay;
  HookSettings[HOOK_BYTE_MODIFIERS] =
      static_cast<uint8_t>((p.etc0 & HOTKEY_BITS) | (p.multiDisplay == 1 ? HOOK_MULTI_DISPLAY : 0));
  // Of the fixed byte only bit 4 (its 16) stays.
  HookSettings[HOOK_BYTE_FIXED] &= 0x10;
  // The pending list becomes the registered list.
  for (int i = 0; i < MAX_REMOTES; ++i) {
    memcpy(remoteName[i], draft.PendingNames[i], NAME_SLOT);
    remoteName[i][NAME_MAX_BYTES] = '\0';
  }
  remoteCount = draft.PendingCount;
  draft.SettingsApplied = 1;
}
