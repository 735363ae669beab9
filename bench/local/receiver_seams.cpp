// fanout_receiver's side of VelkanR's injection and worker seams: the link's
// handshake (remote/) links with them, and the receiver injects nothing.
#include "inject_seam.h"
#include "worker_seam.h"

void InjectKey(uint8_t, uint8_t, uint32_t) {}
void InjectMouse(uint32_t, int32_t, int32_t, int32_t) {}
void PrimaryScreen(int* width, int* height) {
  *width = 1280;
  *height = 1024;
}
void DisplaysExtent(int* width, int* height) {
  *width = 1280;
  *height = 1024;
}
void SetPointer(int, int) {}
bool CreateWorker() { return true; }
void RunWorker() {}
