// The text of the hotkey display. Portable.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr size_t HOTKEY_TEXT_BYTES = 100;

// "ホットキー：" and the key's name padded with blanks to 20 bytes, into out
// (capacity bytes, always terminated).
void FormatHotkeyText(uint8_t code, char* out, size_t capacity);
