// The lines of the status list: number, name and availability mark of each
// registered remote PC, in columns of 40 entries, and during a connection
// whether the PC is in it ("接続中", or "接続中（暗号化なし）" when its session
// is not protected), coming back ("再接続中") or refused ("拒否"). Portable.
#pragma once
#include <stddef.h>

constexpr size_t STATUS_LINE_BYTES = 256;  // a line: 255 bytes and the NUL
constexpr size_t STATUS_COLUMN_BYTES = 256;
constexpr size_t STATUS_MARK_BYTES = 32;
constexpr int STATUS_COLUMN_ROWS = 40;

// The number of lines the list shows: remoteCount, at most one column's rows.
int StatusLineCount();
// Line k of the list into out (capacity bytes, always terminated): entry k, then
// entries k + 40 and k + 80 when they are live.
void FormatStatusLine(int k, char* out, size_t capacity);
