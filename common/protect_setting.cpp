// The Protect setting: one digit 0 to 2, the offer for anything else.
#include "protect_setting.h"

#include "link_records.h"

uint8_t LinkPolicyFromText(const char* text) {
  if (text[0] == '\0' || text[1] != '\0') return LINK_OFFERED;
  switch (text[0]) {
    case '0':
      return LINK_OFF;
    case '2':
      return LINK_REQUIRED;
    default:
      return LINK_OFFERED;
  }
}
