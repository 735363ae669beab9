// The lines of the status list.
#include "status_lines.h"

#include <stdio.h>

#include "remote_table.h"
#include "text.h"

int StatusLineCount() {
  int live = LiveEntries();
  return live < STATUS_COLUMN_ROWS ? live : STATUS_COLUMN_ROWS;
}

static void FormatMark(int entry, char* mark) {
  CopyText(mark, STATUS_MARK_BYTES, reachable[entry] != NOT_REACHABLE ? "○" : "×");
}

void FormatStatusLine(int k, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  int live = LiveEntries();
  if (k < 0 || k >= live) return;
  char mark[STATUS_MARK_BYTES];
  FormatMark(k, mark);
  // Names are padded by bytes: in the fixed-pitch font a double-byte character is
  // two cells wide, so the colons of names up to 25 bytes line up.
  snprintf(out, capacity, "%3d:%-25s:【%s】", k + 1, remoteName[k], mark);
  for (int further = k + STATUS_COLUMN_ROWS; further < live && further < k + 3 * STATUS_COLUMN_ROWS;
       further += STATUS_COLUMN_ROWS) {
    char column[STATUS_COLUMN_BYTES];
    FormatMark(further, mark);
    snprintf(column, sizeof column, "%10s%3d:%-25s:【%s】", "", further + 1, remoteName[further], mark);
    AppendWholeText(out, capacity, column);  // a cut line ends on a whole character
  }
}
