// The IPv4 address of a computer name, from the socket library's host look-up (Windows).
#pragma once
#include "platform.h"

// The first address of name's host entry, copied out at once (the entry belongs
// to the calling thread only until its next look-up); false when name does not
// resolve to an IPv4 address.
bool LookUpHost(const char* name, in_addr* address);
