// Sending a record until the socket takes it.
#include "platform.h"

bool SendUntilAccepted(SOCKET s, const void* bytes, int length, int flags) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (send(s, static_cast<const char*>(bytes), length, flags) > 0) return true;
    Sleep(1);
  }
  return false;
}
