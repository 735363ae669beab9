// Editing the remote PC list of the settings dialog: the numbered lines, the
// registration of a typed name, and the change, delete and up buttons. Works on
// PendingNames and PendingCount; each edit answers which lines of the list box
// to write again. Portable: plain functions over the fixed name slots.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr int16_t NO_ENTRY_TARGET = -1;
constexpr size_t LIST_LINE_BYTES = 128;   // "%d. " and a name of 100 bytes
constexpr size_t ENTRY_TEXT_BYTES = 260;  // what is read from the name field

// The line a registered entry replaces; NO_ENTRY_TARGET: it is appended. Set by
// the change button; it follows its line until that line is replaced, deleted
// or moved, and then goes back to NO_ENTRY_TARGET.
extern int16_t EntryTarget;
// Set when the user types into the name field; OK then registers the entry.
extern uint8_t EntryDirty;
// The number of names in PendingNames while the dialog is open. remoteCount
// keeps counting the live entries meanwhile: a connection a screen edge makes
// while the dialog is open works through them.
extern uint8_t PendingCount;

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
void FormatListLine(int i, char* out, size_t capacity);
// The lines of a freshly filled list: 0..PendingCount-1.
ListUpdate FillList();

// OK with a typed entry: EntryDirty cleared. The text is cut to a slot without
// splitting a double-byte character and stripped of the blanks and surrounding
// quotes the settings file would not keep; what is left empty changes nothing.
// Any other text empties the field and replaces the target line or is
// appended, unless it is already listed or the list is full.
ListUpdate CommitEntryText(int16_t target, const char* text);
// The change button: the selected line's name for the name field (capacity
// bytes) and the line as EntryTarget. False when no line is selected.
bool ChooseLineForChange(int selected, char* field, size_t capacity);
// The delete button on the selected line; afterwards no line is selected.
ListUpdate DeleteLine(int selected);
// The up button: the selected line swaps with the one above and stays selected.
ListUpdate MoveLineUp(int selected);
