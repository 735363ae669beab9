// Editing the remote PC list of the settings dialog: the numbered lines, the
// registration of a typed name, and the change, delete and up buttons. Works on
// the draft's PendingNames and PendingCount; each edit answers which lines of
// the list box to write again. Portable: plain functions over the fixed name slots.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "settings_draft.h"

constexpr size_t LIST_LINE_BYTES = 128;   // "%d. " and a name of 100 bytes
constexpr size_t ENTRY_TEXT_BYTES = 260;  // what is read from the name field

enum : int { KEEP_SELECTION = -2, NO_SELECTION = -1 };

// What the list box must show after an edit: lines first..last written anew
// (deleted and inserted at their index), then every line from `lines` on
// deleted, then the selection set unless KEEP_SELECTION.
struct ListUpdate {
  int first;  // -1: no line to write
  int last;
  int lines;
  int select;
  bool clearField;  // the name field is emptied
};

// Line i: "%d. %s" with i + 1 and the name in slot i, into out (always terminated).
void FormatListLine(const SettingsDraft& draft, int i, char* out, size_t capacity);
// The lines of a freshly filled list: 0..PendingCount-1.
ListUpdate FillList(const SettingsDraft& draft);

// OK with a typed entry, registered at EntryTarget: EntryDirty cleared. The
// text is cut to a slot without splitting a double-byte character and stripped
// of the blanks and surrounding quotes the settings file would not keep; what
// is left empty changes nothing. Any other text empties the field and replaces
// the target line or is appended, unless it is already listed or the list is full.
ListUpdate CommitEntryText(SettingsDraft& draft, const char* text);
// The change button: the selected line's name for the name field (capacity
// bytes) and the line as EntryTarget. False when no line is selected.
bool ChooseLineForChange(SettingsDraft& draft, int selected, char* field, size_t capacity);
// The delete button on the selected line; afterwards no line is selected.
ListUpdate DeleteLine(SettingsDraft& draft, int selected);
// The up button: the selected line swaps with the one above and stays selected.
ListUpdate MoveLineUp(SettingsDraft& draft, int selected);
