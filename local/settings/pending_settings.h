// The settings dialog's working copy of the live settings, the rules of its
// option controls and the comparison and apply of OK. Portable.
#pragma once
#include <stdint.h>

#include "remote_table.h"

struct PendingValues {
  uint8_t hotkey;  // key code of the hotkey
  uint8_t select;
  uint8_t etc0;    // modifier bits as the hook library holds them
  uint8_t leftClickOnOff;
  uint8_t startReChk;
  uint8_t multiDisplay;
};
extern PendingValues PendingSettings;
// Set by OK when the pending names differ from the registered ones.
extern uint8_t ListChanged;
// Set when OK applied a change (the list or any value): only then does what
// the dialog leaves behind differ from what a connection started with.
extern uint8_t SettingsApplied;

// Empties the whole working copy: pending values and names, ListChanged,
// SettingsApplied, EntryTarget and EntryDirty. The dialog starts from here every time.
void ResetSettingsDialogState();
// The working copy taken from the live settings: values, the first 20
// registered names, remoteCount and PendingCount counting them.
void TakeLiveSettings();
// The number of leading names among the first maxRemotes slots of a list.
uint8_t CountLeadingNames(const char (*names)[NAME_SLOT]);

// The mirroring radio button a Select value checks: both bits 1020, keyboard
// 1031, mouse 1032, 0 for none.
int MirrorRadioFor(uint8_t select);
// A click on an option control (id) that leaves it checked or not. False for
// ids that are no option.
bool ApplyOptionClick(int id, bool checked);

// OK's comparison: true when any pending value or name differs from the live
// one; sets ListChanged when a name differs.
bool PendingDiffersFromLive();
// Copies the pending values into the live settings and sets SettingsApplied;
// remoteCount takes PendingCount, the number of names SaveSettings writes; etc0 takes the pending
// modifier bits and bit 3 exactly when MultiDisplay is 1. The names stay for
// SaveSettings to register.
void ApplyPendingValues();
