// Scaling of the sender's pointer coordinates to this PC's screen.
#include "move_scaling.h"

// The products are formed in 64 bits: a 16-bit value times a screen size fits,
// and so does a pixel times 65536, whatever the sizes are.

int32_t ScaleMoveAxis(int16_t value, int own, int sender) {
  if (sender == 0) return value;
  int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(value) * own / sender);
  if (scaled == 0 && value != 0) scaled = value > 0 ? 1 : -1;
  return scaled;
}

int32_t NormaliseAxis(int32_t pixel, int own) {
  if (own <= 0) return 0;
  if (pixel == own - 1) return 65535;
  return static_cast<int32_t>(static_cast<int64_t>(pixel) * 65536 / own);
}

int32_t ScalePositionAxis(int16_t value, int extent, int sender) {
  if (sender == 0) return value;
  return static_cast<int32_t>(static_cast<int64_t>(value) * extent / sender);
}
