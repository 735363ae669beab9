// PortNo, PassWord and Protect in the settings file, the three keys both
// programs read and create alike.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "port_setting.h"
#include "protect_setting.h"
#include "profile_seam.h"
#include "wire.h"

// Inline: the seam calls then sit in each program's own settings code, which
// the linker meets before common_win, where profile_seam_win.cpp fills them.

// DEFAULT_PORT_NO as the file holds it: the fallback of a read and a new file's value.
inline void FormDefaultPortNo(char* text, size_t capacity) {
  snprintf(text, capacity, "%u", static_cast<unsigned>(DEFAULT_PORT_NO));
}

// PortNo, absent giving 45551, checked as PortNoFromText checks it.
inline uint16_t ReadPortNo() {
  char fallback[8];
  FormDefaultPortNo(fallback, sizeof fallback);
  char value[SETTING_VALUE_MAX];
  ReadSetting("PortNo", fallback, value, sizeof value);
  return PortNoFromText(value);
}

// PassWord as it stands, absent giving an empty one; cut to capacity - 1 bytes.
inline void ReadPassWord(char* out, size_t capacity) { ReadSetting("PassWord", "", out, capacity); }

// Protect, absent giving the offer, checked as LinkPolicyFromText checks it.
inline uint8_t ReadProtect() {
  char value[SETTING_VALUE_MAX];
  ReadSetting("Protect", "1", value, sizeof value);
  return LinkPolicyFromText(value);
}

// The three keys of a new file: PortNo = 45551, an empty PassWord, and
// Protect = 1 (written so that the setting is there to be found; its absence
// reads as the same offer). Each is tried; false when the file refused any.
inline bool WriteConnectionDefaults() {
  char port[8];
  FormDefaultPortNo(port, sizeof port);
  const bool portWritten = WriteSetting("PortNo", port);
  const bool passwordWritten = WriteSetting("PassWord", "");
  const bool protectWritten = WriteSetting("Protect", "1");
  return portWritten && passwordWritten && protectWritten;
}
