// The PortNo setting: decimal text reduced to 16 bits and checked against 1024..65000.
#include "port_setting.h"

#include <stdlib.h>

#include "wire.h"

long long DecimalFromText(const char* text) {
  // strtoll saturates where atoi's overflow would be undefined.
  return strtoll(text, nullptr, 10);
}

uint16_t PortNoFromText(const char* text) {
  long long value = DecimalFromText(text);
  uint16_t port = static_cast<uint16_t>(static_cast<unsigned long long>(value) & 0xFFFF);
  if (port < 1024 || port > 65000) return DEFAULT_PORT_NO;
  return port;
}
