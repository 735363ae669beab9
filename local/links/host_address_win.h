// The IPv4 addresses of a computer name, from the socket library's host look-up (Windows).
#pragma once
#include <stdint.h>

#include "platform_win.h"

// The most addresses of one name that are tried: each silent one costs the
// availability check its connect time-out.
constexpr int HOST_ADDRESSES_MAX = 8;

// The IPv4 addresses of name's host entry in the entry's order, at most
// `capacity`, copied out at once (the entry belongs to the calling thread only
// until its next look-up). Returns how many; 0 when name does not resolve to an
// IPv4 address.
int LookUpHostAddresses(const char* name, in_addr* addresses, int capacity);

// One address of name for a link: `preferred` (an address in network byte
// order, the one the availability check reached) when the name still resolves
// to it, else the name's first address. False when name does not resolve.
bool LookUpHost(const char* name, uint32_t preferred, in_addr* address);
