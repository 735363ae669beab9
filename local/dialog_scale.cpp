// The scaling of Velkan's 96-dpi dialog layouts.
#include "dialog_scale.h"

int Scaled(int length, double factor) { return static_cast<int>(length * factor); }

LayoutBox ScaledBox(const LayoutBox& box, DpiScale scale) {
  return LayoutBox{box.id, Scaled(box.x, scale.x), Scaled(box.y, scale.y), Scaled(box.width, scale.x),
                   Scaled(box.height, scale.y)};
}
