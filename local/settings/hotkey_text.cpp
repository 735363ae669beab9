// The key code of a key message and the text of the hotkey display.
#include "hotkey_text.h"

#include <stdio.h>

#include "key_names.h"

uint8_t KeyCodeFromKeyMessage(uint32_t lParam) {
  uint8_t code = static_cast<uint8_t>((lParam >> 16) & 0xFF);
  if (lParam & (1u << 24)) code = static_cast<uint8_t>(code + 128);
  return code;
}

void FormatHotkeyText(uint8_t code, char* out, size_t capacity) {
  if (capacity == 0) return;
  snprintf(out, capacity, "ホットキー：%-20s", KeyNameTable[code]);
}
