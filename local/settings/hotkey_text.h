// The key code of a key message and the text of the hotkey display. Portable.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr size_t HOTKEY_TEXT_BYTES = 100;

// The key code of a key message: scan code (bits 16-23 of lParam), plus 128
// modulo 256 when the extended-key bit 24 is set.
uint8_t KeyCodeFromKeyMessage(uint32_t lParam);
// "ホットキー：" and the key's name padded with blanks to 20 bytes, into out
// (capacity bytes, always terminated).
void FormatHotkeyText(uint8_t code, char* out, size_t capacity);
