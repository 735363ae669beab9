// The tooltip of a tray icon: a state prefix followed by the version text.
#include "tray_tip.h"

#include "text.h"

void FormatTrayTip(char* tip, size_t capacity, const char* prefix, const char* versionText) {
  size_t limit = capacity < TRAY_TIP_MAX + 1 ? capacity : TRAY_TIP_MAX + 1;
  CopyText(tip, limit, prefix);
  AppendText(tip, limit, versionText);
}
