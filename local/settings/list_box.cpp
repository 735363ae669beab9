// Bringing the list box up to date after an edit of the remote PC list.
#include "list_box.h"

void ApplyListUpdate(const SettingsDraft& draft, const ListUpdate& update) {
  char line[LIST_LINE_BYTES];
  for (int i = update.first; i >= 0 && i <= update.last; ++i) {
    if (i < ListBoxLineCount()) ListBoxDeleteLine(i);
    FormatListLine(draft, i, line, sizeof line);
    ListBoxInsertLine(i, line);
  }
  for (int count = ListBoxLineCount(); count > update.lines; --count) ListBoxDeleteLine(count - 1);
  if (update.select != KEEP_SELECTION) ListBoxSelect(update.select);
}
