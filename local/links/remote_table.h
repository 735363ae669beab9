// The table of registered remote PCs: names, sockets, availability. Portable.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

using Socket = uintptr_t;  // the platform's SOCKET
constexpr Socket NO_SOCKET = static_cast<Socket>(-1);

constexpr int TABLE_SLOTS = 100;   // one per settings key ip1..ip100
constexpr int NAME_MAX_BYTES = 100;
constexpr int NAME_SLOT = NAME_MAX_BYTES + 1;
constexpr uint8_t MAX_REMOTES = 20;

// reachable values
enum : uint8_t { NOT_REACHABLE = 0, REACHABLE = 1, RECHECKING = 2 };

extern char remoteName[TABLE_SLOTS][NAME_SLOT];
extern Socket udpSocket[TABLE_SLOTS];
extern Socket tcpSocket[TABLE_SLOTS];
// Written by the check workers: reachable[i] first, then checking[i] cleared with
// release order; the driver reads checking[i] with acquire order before reachable[i].
extern uint8_t reachable[TABLE_SLOTS];
extern std::atomic<uint8_t> checking[TABLE_SLOTS];
// The IPv4 address (network byte order) at which the last check reached entry i,
// 0 = none: a name can have several, and the first need not answer. Written by
// worker i before it clears checking[i], read by the links on the GUI thread.
extern uint32_t answeredAddress[TABLE_SLOTS];
extern void* checkThread[TABLE_SLOTS];  // thread handles, null = none
extern uint8_t remoteCount;
extern uint8_t maxRemotes;
extern uint8_t reachableCount;

// The bytes of a terminated name that fit a slot: all of them up to 100, else
// the first 100 or fewer, never splitting a code page 932 double-byte character.
size_t NameFitLength(const char* name);
// The name that a slot keeps of `text` and the settings file gives back the same:
// the blanks around it and surrounding pairs of quotes taken off (the profile
// functions drop them when reading), cut to fit a slot, and taken off again
// where the cut left them. Writes it into `out` (NAME_SLOT bytes) and returns
// its length; 0 when nothing is left, which is no name.
size_t KeepableRemoteName(const char* text, char* out);
// Before the settings are read: every name slot empty, remoteCount 0.
void ClearRemoteNames();
// Appends a name read from the settings at slot remoteCount (up to 100 slots).
// A name longer than a slot is cut to 100 bytes at a character boundary.
void AddRemoteName(const char* name);
// After the network has started: maxRemotes 20, remoteCount cut to 20, sockets
// none, check state cleared, reachableCount 0.
void ResetRemoteRuntime();
// The number of leading names among the first maxRemotes slots of remoteName.
uint8_t LeadingNameCount();
// After the settings dialog: remoteCount from the leading names, their sockets none.
void RecountRemotes();
// The first live entry holding s as its TCP socket, -1 when none does. The
// socket handling works on that entry, passed on explicitly: there are no
// current registers, so a box's nested message loop cannot move one under it.
int FindByTcpSocket(Socket s);
// The number of live entries as an index bound: remoteCount, never beyond the slots.
int LiveEntries();
