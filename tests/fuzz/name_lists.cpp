// The lists of remote PC names that Velkan shows, with long and double-byte
// names: the lines of the status list, in up to three columns, and the list of
// the settings dialog under any sequence of entries, changes, deletions and
// moves. Every line stays in its buffer and, where it has to be cut, is cut
// between characters; the dialog's list box shows the working copy exactly,
// which stays compact and within its slots.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "list_box.h"
#include "local_fakes.h"
#include "name_list.h"
#include "pending_settings.h"
#include "remote_table.h"
#include "status_lines.h"

static bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when text[0, length) ends between two characters of code page 932.
static bool EndsOnBoundary(const char* text, size_t length) {
  size_t at = 0;
  while (at < length) at += IsLead(static_cast<unsigned char>(text[at])) ? 2 : 1;
  return at == length;
}

static void CheckStatusLines(FuzzInput* input) {
  for (int line = 0, lines = StatusLineCount(); line < lines; ++line) {
    char full[STATUS_LINE_BYTES * 4];  // room for every column uncut
    FormatStatusLine(line, full, sizeof full);
    char shown[STATUS_LINE_BYTES];     // what the status dialog gives
    FormatStatusLine(line, shown, sizeof shown);
    size_t length = strnlen(shown, sizeof shown);
    FUZZ_CHECK(length < sizeof shown);
    FUZZ_CHECK(strncmp(shown, full, length) == 0);
    if (length < strlen(full)) FUZZ_CHECK(EndsOnBoundary(full, length));
    // Any smaller buffer is filled within its bounds (the sanitizer watches
    // the bytes after it).
    size_t capacity = input->Byte();
    char* small = new char[capacity];
    FormatStatusLine(line, small, capacity);
    if (capacity > 0) FUZZ_CHECK(strnlen(small, capacity) < capacity);
    delete[] small;
  }
}

static std::string ListLine(const SettingsDraft& draft, int i) {
  char line[LIST_LINE_BYTES];
  FormatListLine(draft, i, line, sizeof line);
  FUZZ_CHECK(strnlen(line, sizeof line) < sizeof line);
  return line;
}

// The dialog's list box is the fake control, brought up to date by the shipped routine.
static std::vector<std::string>& box = fakeListBox.lines;

// The list box shows the working copy, which is compact: names in the first
// PendingCount slots, each within its slot, the rest empty.
static void CheckList(const SettingsDraft& draft) {
  FUZZ_CHECK(draft.PendingCount <= MAX_REMOTES);
  FUZZ_CHECK(box.size() == draft.PendingCount);
  for (int i = 0; i < MAX_REMOTES; ++i) {
    size_t length = strnlen(draft.PendingNames[i], NAME_SLOT);
    FUZZ_CHECK(length <= NAME_MAX_BYTES);
    FUZZ_CHECK((length > 0) == (i < draft.PendingCount));
    if (i < draft.PendingCount) FUZZ_CHECK(box[i] == ListLine(draft, i));
  }
}

static void EditList(FuzzInput* input) {
  ResetRemoteRuntime();
  SettingsDraft draft;
  TakeLiveSettings(draft);
  fakeListBox = FakeListBox();
  ApplyListUpdate(draft, FillList(draft));
  CheckList(draft);
  std::string targetName;  // the name of the line chosen for change
  while (!input->Empty()) {
    uint8_t op = input->Byte();
    int selected = fakeListBox.selection;
    switch (op % 5) {
      case 0: {  // OK with a typed entry
        char text[ENTRY_TEXT_BYTES + 40];  // more than the field hands over
        input->Text(text, sizeof text);
        text[ENTRY_TEXT_BYTES - 1] = '\0';
        int before = draft.PendingCount;
        ApplyListUpdate(draft, CommitEntryText(draft, text));
        FUZZ_CHECK(draft.EntryDirty == 0);
        FUZZ_CHECK(draft.PendingCount == before || draft.PendingCount == before + 1);
        break;
      }
      case 1:  // the user selects a line (or none)
        ListBoxSelect(static_cast<int>(input->Byte() % (MAX_REMOTES + 2)) - 1);
        break;
      case 2: {
        char field[ENTRY_TEXT_BYTES];
        if (ChooseLineForChange(draft, selected, field, sizeof field)) {
          FUZZ_CHECK(draft.EntryTarget == selected && strcmp(field, draft.PendingNames[selected]) == 0);
          targetName = field;
        }
        break;
      }
      case 3:
        ApplyListUpdate(draft, DeleteLine(draft, selected));
        break;
      default:
        ApplyListUpdate(draft, MoveLineUp(draft, selected));
        break;
    }
    CheckList(draft);
    // A chosen line is followed or let go, never left naming another name.
    if (draft.EntryTarget != NO_ENTRY_TARGET) {
      FUZZ_CHECK(draft.EntryTarget >= 0 && draft.EntryTarget < draft.PendingCount);
      FUZZ_CHECK(targetName == draft.PendingNames[draft.EntryTarget]);
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  // The names as the settings hand them over, each with its availability.
  ClearRemoteNames();
  uint8_t count = input.Byte() % (TABLE_SLOTS + 1);
  for (int i = 0; i < count && !input.Empty(); ++i) {
    reachable[remoteCount] = input.Byte() & 1;
    char name[300];
    input.Text(name, sizeof name);
    AddRemoteName(name[0] != '\0' ? name : "-");
  }
  CheckStatusLines(&input);
  EditList(&input);
  return 0;
}
