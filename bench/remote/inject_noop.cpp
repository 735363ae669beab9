// VelkanR's injection seam as a no-op that only counts the calls, so that the
// benchmark times the handling of a record and nothing of the platform.
#include "inject_seam.h"

// Read by nobody; volatile so that the calls are not optimised away.
static volatile uint32_t injectedEvents;

void InjectKey(uint8_t, uint8_t, uint32_t) { injectedEvents = injectedEvents + 1; }

void InjectMouse(uint32_t, int32_t, int32_t, int32_t) { injectedEvents = injectedEvents + 1; }

void PrimaryScreen(int* width, int* height) {
  *width = 1280;
  *height = 1024;
}
void DisplaysExtent(int* width, int* height) {
  *width = 1280;
  *height = 1024;
}
void SetPointer(int, int) {}
