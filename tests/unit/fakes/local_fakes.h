// Recording fakes of Velkan's platform seams: the settings file (profile_fakes.h), the settings
// dialog's list box, input forwarding and the release of this PC.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forward_seam.h"
#include "profile_fakes.h"
#include "remote_table.h"

// The settings dialog's list box as the control keeps it.
struct FakeListBox {
  std::vector<std::string> lines;
  int selection = -1;
};
extern FakeListBox fakeListBox;

struct SentRecord {
  Socket socket;
  std::vector<uint8_t> bytes;
};

struct InjectedKey {
  uint8_t vk;
  uint8_t scan;
  uint32_t flags;
  uintptr_t extra;
  bool operator==(const InjectedKey& other) const {
    return vk == other.vk && scan == other.scan && flags == other.flags && extra == other.extra;
  }
};

struct FakePlatform {
  std::vector<SentRecord> sent;
  std::vector<InjectedKey> injected;
  // Called by SendRecord on the sending thread before it records (outside the
  // lock the record takes), so one PC's send may be made slow.
  std::function<void(Socket)> sendHook;
  // Called by ControlStamped, between a control event's stamp and its push.
  std::function<void()> stampHook;
  uint8_t mappedVk[256] = {};
  uint32_t tick = 0;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int cursorCount = 0;  // the display count ShowCursor keeps
  // The release calls in order: "hook 0", "tray 9 <prefix>", "key <vk>",
  // "left up", "cursor show", "cursor hide", "sound".
  std::vector<std::string> calls;
};
extern FakePlatform fakePlatform;

// A copy of the records sent so far, safe while send threads still send.
std::vector<SentRecord> SentSoFar();

// Empties the fakes, the settings file's among them, and the sender's queues.
void ResetFakes();
