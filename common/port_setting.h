// The PortNo setting: decimal text reduced to 16 bits and checked against 1024..65000.
#pragma once
#include <stdint.h>

uint16_t PortNoFromText(const char* text);

// The C library's decimal conversion, as the settings files are read with it:
// leading blanks, an optional sign, digits up to the first non-digit; no digits
// give 0. Saturates at the 64-bit limits instead of overflowing, so both
// builds agree.
long long DecimalFromText(const char* text);
