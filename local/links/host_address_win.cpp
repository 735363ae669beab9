// The IPv4 addresses of a computer name.
#include "host_address_win.h"

#include <string.h>

int LookUpHostAddresses(const char* name, in_addr* addresses, int capacity) {
  const hostent* host = gethostbyname(name);
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != sizeof *addresses ||
      host->h_addr_list == nullptr) {
    return 0;
  }
  // The list ends with a null entry.
  int count = 0;
  while (count < capacity && host->h_addr_list[count] != nullptr) {
    memcpy(&addresses[count], host->h_addr_list[count], sizeof *addresses);  // h_length checked above
    ++count;
  }
  return count;
}

bool LookUpHost(const char* name, uint32_t preferred, in_addr* address) {
  in_addr found[HOST_ADDRESSES_MAX];
  const int count = LookUpHostAddresses(name, found, HOST_ADDRESSES_MAX);
  if (count == 0) return false;
  *address = found[0];
  for (int k = 0; k < count; ++k) {
    if (preferred != 0 && found[k].s_addr == preferred) *address = found[k];
  }
  return true;
}
