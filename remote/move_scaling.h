// Scaling of the sender's pointer coordinates to this PC's screen.
#pragma once
#include <stdint.h>

// One axis of a move: value x own / sender, truncated toward zero, at least one
// pixel in the sign of value when value is not 0. A sender size of 0 passes
// the value unchanged.
int32_t ScaleMoveAxis(int16_t value, int own, int sender);

// A pixel coordinate of the primary screen as the platform's normalised
// coordinate: 65535 for the last pixel (own - 1), else pixel x 65536 / own.
int32_t NormaliseAxis(int32_t pixel, int own);

// One axis of a PositionRecord: value x extent / sender, truncated toward zero.
// A sender size of 0 passes the value unchanged.
int32_t ScalePositionAxis(int16_t value, int extent, int sender);
