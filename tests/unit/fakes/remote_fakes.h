// Recording fakes of VelkanR's injection seam (remote/inject_seam.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <iosfwd>
#include <vector>

struct Injected {
  bool key;  // true: InjectKey(vk, scan, flags); false: InjectMouse(flags, dx, dy, data)
  uint32_t flags;
  int32_t a;  // vk, or dx
  int32_t b;  // scan, or dy
  int32_t data;
  bool operator==(const Injected& other) const {
    return key == other.key && flags == other.flags && a == other.a && b == other.b &&
           data == other.data;
  }
};

std::ostream& operator<<(std::ostream& out, const Injected& event);

Injected Key(uint8_t vk, uint8_t scan, uint32_t flags);
Injected Mouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data = 0);

// Everything injected since the last ResetFakes, in order.
extern std::vector<Injected> injected;
// What PrimaryScreen answers; 1280 x 1024 after ResetFakes.
extern int fakeScreenWidth;
extern int fakeScreenHeight;
// What DisplaysExtent answers (1920 x 1080 after ResetFakes), and every SetPointer.
extern int fakeDisplaysWidth;
extern int fakeDisplaysHeight;
struct Placed {
  int x;
  int y;
  size_t injectedBefore;  // injections made before it
  bool operator==(const Placed& other) const {
    return x == other.x && y == other.y && injectedBefore == other.injectedBefore;
  }
};
extern std::vector<Placed> placed;

// The worker seam: whether CreateWorker succeeds (true after ResetFakes), how
// often RunWorker was called, and how many injections had been made by then.
extern bool fakeWorkerCanStart;
extern int workerRuns;
extern size_t injectedBeforeWorkerRan;

void ResetFakes();
