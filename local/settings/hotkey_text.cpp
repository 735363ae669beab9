// The text of the hotkey display.
#include "hotkey_text.h"

#include <stdio.h>

#include "key_names.h"

void FormatHotkeyText(uint8_t code, char* out, size_t capacity) {
  if (capacity == 0) return;
  snprintf(out, capacity, "ホットキー：%-20s", KeyNameTable[code]);
}
