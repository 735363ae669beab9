// Recording fakes of VelkanR's injection seam.
#include "remote_fakes.h"

#include <ostream>

#include "inject_seam.h"
#include "worker_seam.h"

std::vector<Injected> injected;
int fakeScreenWidth = 1280;
int fakeScreenHeight = 1024;
int fakeDisplaysWidth = 1920;
int fakeDisplaysHeight = 1080;
std::vector<Placed> placed;
bool fakeWorkerCanStart = true;
int workerRuns;
size_t injectedBeforeWorkerRan;

Injected Key(uint8_t vk, uint8_t scan, uint32_t flags) { return {true, flags, vk, scan, 0}; }

Injected Mouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data) {
  return {false, flags, dx, dy, data};
}

void ResetFakes() {
  injected.clear();
  fakeScreenWidth = 1280;
  fakeScreenHeight = 1024;
  fakeDisplaysWidth = 1920;
  fakeDisplaysHeight = 1080;
  placed.clear();
  fakeWorkerCanStart = true;
  workerRuns = 0;
  injectedBeforeWorkerRan = 0;
}

bool CreateWorker() { return fakeWorkerCanStart; }

void RunWorker() {
  ++workerRuns;
  injectedBeforeWorkerRan = injected.size();
}

void InjectKey(uint8_t vk, uint8_t scan, uint32_t flags) { injected.push_back(Key(vk, scan, flags)); }

void InjectMouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data) {
  injected.push_back(Mouse(flags, dx, dy, data));
}

void PrimaryScreen(int* width, int* height) {
  *width = fakeScreenWidth;
  *height = fakeScreenHeight;
}

void DisplaysExtent(int* width, int* height) {
  *width = fakeDisplaysWidth;
  *height = fakeDisplaysHeight;
}

void SetPointer(int x, int y) { placed.push_back({x, y, injected.size()}); }

// Readable failures: gtest prints an Injected with this.
std::ostream& operator<<(std::ostream& out, const Injected& event) {
  if (event.key) {
    return out << "Key(vk=0x" << std::hex << event.a << " scan=0x" << event.b << " flags=0x"
               << event.flags << std::dec << ")";
  }
  return out << "Mouse(flags=0x" << std::hex << event.flags << std::dec << " " << event.a << ","
             << event.b << " data=" << event.data << ")";
}
