// Editing the remote PC list of the settings dialog.
#include "name_list.h"

#include <stdio.h>
#include <string.h>

#include "text.h"

static const ListUpdate NO_UPDATE = {-1, -1, 0, KEEP_SELECTION, false};

// The number of lines: PendingCount, never beyond the slots edited.
static int Lines(const SettingsDraft& draft) {
  return draft.PendingCount < EditedSlots() ? draft.PendingCount : EditedSlots();
}

static ListUpdate Update(const SettingsDraft& draft, int first, int last, int select, bool clearField) {
  return ListUpdate{first, last, Lines(draft), select, clearField};
}

void FormatListLine(const SettingsDraft& draft, int i, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (i < 0 || i >= TABLE_SLOTS) return;
  snprintf(out, capacity, "%d. %.*s", i + 1, NAME_MAX_BYTES, draft.PendingNames[i]);
}

ListUpdate FillList(const SettingsDraft& draft) {
  ListUpdate update = Update(draft, 0, Lines(draft) - 1, KEEP_SELECTION, false);
  if (update.lines == 0) update.first = update.last = -1;
  return update;
}

ListUpdate CommitEntryText(SettingsDraft& draft, const char* text) {
  draft.EntryDirty = 0;
  ListUpdate update = NO_UPDATE;
  update.lines = Lines(draft);
  size_t length = strnlen(text, ENTRY_TEXT_BYTES - 1);

  char whole[ENTRY_TEXT_BYTES];
  memcpy(whole, text, length);
  whole[length] = '\0';
  char name[NAME_SLOT];
  // Blanks (and quotes) alone are no name: taken as an empty entry.
  if (KeepableRemoteName(whole, name) == 0) return update;
  update.clearField = true;

  const int lines = Lines(draft);
  int freeSlot = -1;
  for (int i = 0; i < EditedSlots(); ++i) {
    if (draft.PendingNames[i][0] == '\0') {
      freeSlot = i;
      break;
    }
    if (strncmp(draft.PendingNames[i], name, NAME_SLOT) == 0) return update;  // already listed
  }

  const int16_t target = draft.EntryTarget;
  if (target >= 0 && target < lines) {
    CopyText(draft.PendingNames[target], NAME_SLOT, name);
    draft.EntryTarget = NO_ENTRY_TARGET;  // the chosen line has been replaced
    return Update(draft, target, target, KEEP_SELECTION, true);
  }
  if (freeSlot < 0 || draft.PendingCount >= maxRemotes) return update;  // the list is full
  CopyText(draft.PendingNames[freeSlot], NAME_SLOT, name);
  ++draft.PendingCount;
  return Update(draft, freeSlot, freeSlot, KEEP_SELECTION, true);
}

bool ChooseLineForChange(SettingsDraft& draft, int selected, char* field, size_t capacity) {
  if (Lines(draft) == 0 || selected < 0 || selected >= Lines(draft)) return false;
  CopyText(field, capacity, draft.PendingNames[selected]);
  draft.EntryTarget = static_cast<int16_t>(selected);
  // The field now shows the listed name: nothing typed is pending any more.
  draft.EntryDirty = 0;
  return true;
}

ListUpdate DeleteLine(SettingsDraft& draft, int selected) {
  const int lines = Lines(draft);
  if (lines == 0 || selected < 0 || selected >= lines) return Update(draft, -1, -1, KEEP_SELECTION, false);
  for (int i = selected; i < lines - 1; ++i) memcpy(draft.PendingNames[i], draft.PendingNames[i + 1], NAME_SLOT);
  memset(draft.PendingNames[lines - 1], 0, NAME_SLOT);
  draft.PendingCount = static_cast<uint8_t>(lines - 1);
  if (draft.EntryTarget == selected) {
    draft.EntryTarget = NO_ENTRY_TARGET;
  } else if (draft.EntryTarget > selected) {
    --draft.EntryTarget;  // the chosen line moved up with the others
  }
  return Update(draft, selected, lines - 2, NO_SELECTION, false);
}

ListUpdate MoveLineUp(SettingsDraft& draft, int selected) {
  const int lines = Lines(draft);
  if (lines == 0 || selected <= 0 || selected >= lines) return Update(draft, -1, -1, KEEP_SELECTION, false);
  char held[NAME_SLOT];
  memcpy(held, draft.PendingNames[selected - 1], NAME_SLOT);
  memcpy(draft.PendingNames[selected - 1], draft.PendingNames[selected], NAME_SLOT);
  memcpy(draft.PendingNames[selected], held, NAME_SLOT);
  if (draft.EntryTarget == selected || draft.EntryTarget == selected - 1) draft.EntryTarget = NO_ENTRY_TARGET;
  return Update(draft, selected - 1, selected, selected - 1, false);
}
