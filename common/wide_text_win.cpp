// The programs' texts in the wide form, for systems whose ANSI code page is
// not the one the texts are written in.
#include "platform_win.h"

bool AnsiIsJapanese() { return GetACP() == JAPANESE_CODE_PAGE; }

void WideFrom932(const char* text, wchar_t* wide, int capacity) {
  if (capacity <= 0) return;
  // Each byte gives at most one UTF-16 unit, so capacity - 1 bytes always fit.
  int bytes = 0;
  while (bytes < capacity - 1 && text[bytes] != 0) ++bytes;
  int written = bytes > 0 ? MultiByteToWideChar(JAPANESE_CODE_PAGE, 0, text, bytes, wide, capacity - 1) : 0;
  wide[written] = 0;
}
