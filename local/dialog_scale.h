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

// A window's place in 96-dpi pixels of its dialog's client area.
struct LayoutBox {
  int id;  // control id; 0 for the dialog window itself (outer size, x and y kept)
  int x, y, width, height;
};
// box with x and width scaled by scale.x, y and height by scale.y, each truncated.
LayoutBox ScaledBox(const LayoutBox& box, DpiScale scale);
