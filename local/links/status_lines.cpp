// The lines of the status list.
#include "status_lines.h"

#include <stdio.h>

#include "link_seal.h"
#include "rejoin_schedule.h"
#include "remote_table.h"
#include "text.h"

int StatusLineCount() {
  int live = LiveEntries();
  return live < STATUS_COLUMN_ROWS ? live : STATUS_COLUMN_ROWS;
}

// During a connection, after the mark: whether the PC is in it (it holds a
// link; said plainly when its session is not protected, as anyone on the
// network can read and type into it), coming back after it left, or refused
// to come back. Outside one no PC holds a link or is tried again.
static const char* SessionText(int entry) {
  if (entry >= MAX_REMOTES) return "";
  switch (rejoin[entry].state) {
    case REJOIN_WAITING:
    case REJOIN_TRYING:
      return "再接続中";
    case REJOIN_REFUSED:
      return "拒否";
    default:
      if (udpSocket[entry] == NO_SOCKET) return "";
      return LinkSealed(entry) ? "接続中" : "接続中（暗号化なし）";
  }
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
  snprintf(out, capacity, "%3d:%-25s:【%s】%s", k + 1, remoteName[k], mark, SessionText(k));
  for (int further = k + STATUS_COLUMN_ROWS; further < live && further < k + 3 * STATUS_COLUMN_ROWS;
       further += STATUS_COLUMN_ROWS) {
    char column[STATUS_COLUMN_BYTES];
    FormatMark(further, mark);
    snprintf(column, sizeof column, "%10s%3d:%-25s:【%s】%s", "", further + 1, remoteName[further], mark,
             SessionText(further));
    AppendWholeText(out, capacity, column);  // a cut line ends on a whole character
  }
}
