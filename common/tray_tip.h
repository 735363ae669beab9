// The tooltip of a tray icon: a state prefix followed by the version text.
#pragma once
#include <stddef.h>

constexpr size_t TRAY_TIP_MAX = 63;  // bytes kept of prefix + version text

// Writes prefix + versionText, cut to its first 63 bytes (a cut may split a
// double-byte character), into tip, which holds at least 64 bytes.
void FormatTrayTip(char* tip, size_t capacity, const char* prefix, const char* versionText);
