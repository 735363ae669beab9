// The IPv4 address of a computer name.
#include "host_address.h"

#include <string.h>

bool LookUpHost(const char* name, in_addr* address) {
  const hostent* host = gethostbyname(name);
  if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != sizeof *address ||
      host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
    return false;
  }
  memcpy(address, host->h_addr_list[0], sizeof *address);  // h_length checked above
  return true;
}
