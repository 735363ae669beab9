// Editing the remote PC list of the settings dialog.
#include "name_list.h"

#include <stdio.h>
#include <string.h>

#include "remote_table.h"
#include "text.h"

int16_t EntryTarget = NO_ENTRY_TARGET;
uint8_t EntryDirty;
uint8_t PendingCount;

static const ListUpdate NO_UPDATE = {-1, -1, 0, KEEP_SELECTION, false};

// The number of lines: PendingCount, never beyond maxRemotes or the 20 slots edited.
static int Lines() {
  int limit = maxRemotes < MAX_REMOTES ? maxRemotes : MAX_REMOTES;
  return PendingCount < limit ? PendingCount : limit;
}

static ListUpdate Update(int first, int last, int select, bool clearField) {
  return ListUpdate{first, last, Lines(), select, clearField};
}

void FormatListLine(int i, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (i < 0 || i >= TABLE_SLOTS) return;
  snprintf(out, capacity, "%d. %.*s", i + 1, NAME_MAX_BYTES, PendingNames[i]);
}

ListUpdate FillList() {
  ListUpdate update = Update(0, Lines() - 1, KEEP_SELECTION, false);
  if (update.lines == 0) update.first = update.last = -1;
  return update;
}

ListUpdate CommitEntryText(int16_t target, const char* text) {
  EntryDirty = 0;
  ListUpdate update = NO_UPDATE;
  update.lines = Lines();
  size_t length = strnlen(text, ENTRY_TEXT_BYTES - 1);

  char whole[ENTRY_TEXT_BYTES];
  memcpy(whole, text, length);
  whole[length] = '\0';
  char name[NAME_SLOT];
  // Blanks (and quotes) alone are no name: taken as an empty entry.
  if (KeepableRemoteName(whole, name) == 0) return update;
  update.clearField = true;

  const int lines = Lines();
  const int slots = maxRemotes < MAX_REMOTES ? maxRemotes : MAX_REMOTES;
  int freeSlot = -1;
  for (int i = 0; i < slots; ++i) {
    if (PendingNames[i][0] == '\0') {
      freeSlot = i;
      break;
    }
    if (strncmp(PendingNames[i], name, NAME_SLOT) == 0) return update;  // already listed
  }

  if (target >= 0 && target < lines) {
    CopyText(PendingNames[target], NAME_SLOT, name);
    EntryTarget = NO_ENTRY_TARGET;  // the chosen line has been replaced
    return Update(target, target, KEEP_SELECTION, true);
  }
  if (freeSlot < 0 || PendingCount >= maxRemotes) return update;  // the list is full
  CopyText(PendingNames[freeSlot], NAME_SLOT, name);
  ++PendingCount;
  return Update(freeSlot, freeSlot, KEEP_SELECTION, true);
}

bool ChooseLineForChange(int selected, char* field, size_t capacity) {
  if (Lines() == 0 || selected < 0 || selected >= Lines()) return false;
  CopyText(field, capacity, PendingNames[selected]);
  EntryTarget = static_cast<int16_t>(selected);
  // The field now shows the listed name: nothing typed is pending any more.
  EntryDirty = 0;
  return true;
}

ListUpdate DeleteLine(int selected) {
  const int lines = Lines();
  if (lines == 0 || selected < 0 || selected >= lines) return Update(-1, -1, KEEP_SELECTION, false);
  for (int i = selected; i < lines - 1; ++i) memcpy(PendingNames[i], PendingNames[i + 1], NAME_SLOT);
  memset(PendingNames[lines - 1], 0, NAME_SLOT);
  PendingCount = static_cast<uint8_t>(lines - 1);
  if (EntryTarget == selected) {
    EntryTarget = NO_ENTRY_TARGET;
  } else if (EntryTarget > selected) {
    --EntryTarget;  // the chosen line moved up with the others
  }
  return Update(selected, lines - 2, NO_SELECTION, false);
}

ListUpdate MoveLineUp(int selected) {
  const int lines = Lines();
  if (lines == 0 || selected <= 0 || selected >= lines) return Update(-1, -1, KEEP_SELECTION, false);
  char held[NAME_SLOT];
  memcpy(held, PendingNames[selected - 1], NAME_SLOT);
  memcpy(PendingNames[selected - 1], PendingNames[selected], NAME_SLOT);
  memcpy(PendingNames[selected], held, NAME_SLOT);
  if (EntryTarget == selected || EntryTarget == selected - 1) EntryTarget = NO_ENTRY_TARGET;
  return Update(selected - 1, selected, selected - 1, false);
}
