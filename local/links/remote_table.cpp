// The table of registered remote PCs and its look-ups.
#include "remote_table.h"

#include <string.h>

#include "text.h"

char remoteName[TABLE_SLOTS][NAME_SLOT];
Socket udpSocket[TABLE_SLOTS];
Socket tcpSocket[TABLE_SLOTS];
uint8_t reachable[TABLE_SLOTS];
std::atomic<uint8_t> checking[TABLE_SLOTS];
uint32_t answeredAddress[TABLE_SLOTS];
void* checkThread[TABLE_SLOTS];
uint8_t remoteCount;
uint8_t maxRemotes = MAX_REMOTES;
uint8_t reachableCount;

size_t NameFitLength(const char* name) { return FitText(name, NAME_MAX_BYTES); }

static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static bool IsQuote(char c) { return c == '"' || c == '\''; }

// The bounds [*begin, *end) of `name` without the blanks around it and the
// pairs of matching quotes around those, byte by byte as the profile functions
// take them off. Neither byte is the second byte of a code page 932 character.
static void KeepableBounds(const char* name, size_t* begin, size_t* end) {
  for (;;) {
    while (*begin < *end && IsBlank(name[*begin])) ++*begin;
    while (*end > *begin && IsBlank(name[*end - 1])) --*end;
    if (*end - *begin < 2 || !IsQuote(name[*begin]) || name[*end - 1] != name[*begin]) return;
    ++*begin;
    --*end;
  }
}

size_t KeepableRemoteName(const char* text, char* out) {
  size_t begin = 0;
  size_t end = strlen(text);
  KeepableBounds(text, &begin, &end);
  // Enough of it to find the cut: a slot holds 100 bytes, whole characters only.
  char fit[NAME_MAX_BYTES + 2];
  size_t length = end - begin < sizeof fit - 1 ? end - begin : sizeof fit - 1;
  memcpy(fit, text + begin, length);
  fit[length] = '\0';
  begin = 0;
  end = NameFitLength(fit);
  KeepableBounds(fit, &begin, &end);
  memcpy(out, fit + begin, end - begin);
  out[end - begin] = '\0';
  return end - begin;
}

void ClearRemoteNames() {
  memset(remoteName, 0, sizeof remoteName);
  remoteCount = 0;
}

void AddRemoteName(const char* name) {
  if (remoteCount >= TABLE_SLOTS) return;
  if (KeepableRemoteName(name, remoteName[remoteCount]) == 0) return;
  ++remoteCount;
}

void ResetRemoteRuntime() {
  maxRemotes = MAX_REMOTES;
  if (remoteCount > maxRemotes) remoteCount = maxRemotes;
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    checking[i].store(0);
    checkThread[i] = nullptr;
    reachable[i] = NOT_REACHABLE;
    answeredAddress[i] = 0;
    tcpSocket[i] = NO_SOCKET;
    udpSocket[i] = NO_SOCKET;
  }
  reachableCount = 0;
}

uint8_t LeadingNameCount() {
  uint8_t count = 0;
  while (count < maxRemotes && count < TABLE_SLOTS && remoteName[count][0] != '\0') ++count;
  return count;
}

void RecountRemotes() {
  const uint8_t count = LeadingNameCount();
  remoteCount = count;
  for (int i = 0; i < count; ++i) {
    udpSocket[i] = NO_SOCKET;
    tcpSocket[i] = NO_SOCKET;
  }
}

int LiveEntries() { return remoteCount < TABLE_SLOTS ? remoteCount : TABLE_SLOTS; }

int FindByTcpSocket(Socket s) {
  for (int i = 0, n = LiveEntries(); i < n; ++i) {
    if (tcpSocket[i] == s) return i;
  }
  return -1;
}
