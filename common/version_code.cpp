// The integer code of a Windows version, from the fields of the version query.
#include "version_code.h"

#include <string.h>

static int ServicePackDigit(const char* text) {
  size_t length = strlen(text);
  if (length <= 2) return 0;
  char c = text[length - 1];
  if (c < '0' || c > '9') c = text[length - 2];
  return (c >= '0' && c <= '9') ? c - '0' : 0;
}

int VersionCodeFromFields(unsigned platformId, unsigned major, unsigned minor,
                          const char* servicePack) {
  int base = static_cast<int>(platformId) * 1000;
  int code;
  if (base < 2000) {
    code = base + static_cast<int>(minor) * 10;
  } else {
    int m = minor < 10 ? static_cast<int>(minor) : static_cast<int>(minor / 10);
    code = base + m * 10 + static_cast<int>(major) * 100;
  }
  return code + ServicePackDigit(servicePack);
}
