// The screen density factors of Velkan's dialogs and the scaling of their
// 96-dpi layouts. Portable.
#pragma once

// The two factors LOGPIXELSX / 96 and LOGPIXELSY / 96.
struct DpiScale {
  double x;
  double y;
};
// A 96-dpi length scaled by a factor, truncated toward zero.
int Scaled(int length, double factor);
