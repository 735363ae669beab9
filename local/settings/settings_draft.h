// The settings dialog's working copy: the values and names it edits, the line
// a typed name goes to, and the flags OK leaves behind for OpenSettings. One
// per opening, taken afresh from the live settings; nothing live changes until
// OK applies it. Portable.
#pragma once
#include <stdint.h>

#include "remote_table.h"

constexpr int16_t NO_ENTRY_TARGET = -1;

struct PendingValues {
  uint8_t hotkey;  // key code of the hotkey
  uint8_t select;
  uint8_t etc0;    // modifier bits as the hook library holds them
  uint8_t leftClickOnOff;
  uint8_t startReChk;
  uint8_t multiDisplay;
};

struct SettingsDraft {
  PendingValues PendingSettings = {};
  // The names in list order, compact: an empty slot ends the list. Only the
  // first EditedSlots() are edited.
  char PendingNames[TABLE_SLOTS][NAME_SLOT] = {};
  // The number of names in PendingNames. remoteCount keeps counting the live
  // entries meanwhile: a connection a screen edge makes while the dialog is
  // open works through them.
  uint8_t PendingCount = 0;
  // The line a registered entry replaces; NO_ENTRY_TARGET: it is appended. Set
  // by the change button; it follows its line until that line is replaced,
  // deleted or moved, and then goes back to NO_ENTRY_TARGET.
  int16_t EntryTarget = NO_ENTRY_TARGET;
  // Set when the user types into the name field; OK then registers the entry.
  uint8_t EntryDirty = 0;
  // Set by OK when the pending names differ from the registered ones.
  uint8_t ListChanged = 0;
  // Set when OK applied a change (the list or any value): only then does what
  // the dialog leaves behind differ from what a connection started with.
  uint8_t SettingsApplied = 0;
};

// The slots the dialog edits: maxRemotes, never beyond the first 20.
inline int EditedSlots() { return maxRemotes < MAX_REMOTES ? maxRemotes : MAX_REMOTES; }
