// The table of registered remote PCs and its look-ups.
#include "remote_table.h"

#include <string.h>

#include "text.h"

char remoteName[TABLE_SLOTS][NAME_SLOT];
char PendingNames[TABLE_SLOTS][NAME_SLOT];
Socket udpSocket[TABLE_SLOTS];
Socket tcpSocket[TABLE_SLOTS];
uint8_t reachable[TABLE_SLOTS];
std::atomic<uint8_t> checking[TABLE_SLOTS];
void* checkThread[TABLE_SLOTS];
uint8_t remoteCount;
uint8_t maxRemotes = MAX_REMOTES;
uint8_t reachableCount;
int currentIndex = -1;
Socket currentTcpSocket = NO_SOCKET;
Socket currentUdpSocket = NO_SOCKET;

size_t NameFitLength(const char* name) { return FitText(name, NAME_MAX_BYTES); }

void ClearRemoteNames() {
  memset(remoteName, 0, sizeof remoteName);
  memset(PendingNames, 0, sizeof PendingNames);
  remoteCount = 0;
}

void AddRemoteName(const char* name) {
  if (remoteCount >= TABLE_SLOTS || name[0] == '\0') return;
  size_t length = NameFitLength(name);
  memcpy(remoteName[remoteCount], name, length);
  remoteName[remoteCount][length] = '\0';
  ++remoteCount;
}

void ResetRemoteRuntime() {
  maxRemotes = MAX_REMOTES;
  if (remoteCount > maxRemotes) remoteCount = maxRemotes;
  for (int i = 0; i < TABLE_SLOTS; ++i) {
    checking[i].store(0);
    checkThread[i] = nullptr;
    reachable[i] = NOT_REACHABLE;
    tcpSocket[i] = NO_SOCKET;
    udpSocket[i] = NO_SOCKET;
  }
  reachableCount = 0;
}

void RecountRemotes() {
  uint8_t count = 0;
  while (count < maxRemotes && count < TABLE_SLOTS && remoteName[count][0] != '\0') ++count;
  remoteCount = count;
  for (int i = 0; i < count; ++i) {
    udpSocket[i] = NO_SOCKET;
    tcpSocket[i] = NO_SOCKET;
  }
}

int LiveEntries() { return remoteCount < TABLE_SLOTS ? remoteCount : TABLE_SLOTS; }

void FindByTcpSocket(Socket s) {
  currentIndex = -1;
  currentTcpSocket = NO_SOCKET;
  for (int i = 0, n = LiveEntries(); i < n; ++i) {
    if (tcpSocket[i] == s) {
      currentTcpSocket = s;
      currentIndex = i;
      return;
    }
  }
}

void FindByUdpSocket(Socket s) {
  currentIndex = -1;
  currentUdpSocket = NO_SOCKET;
  for (int i = 0, n = LiveEntries(); i < n; ++i) {
    if (udpSocket[i] == s) {
      currentUdpSocket = s;
      currentIndex = i;
      return;
    }
  }
}
