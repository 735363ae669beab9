// The scaling of Velkan's 96-dpi dialog layouts.
#include "dialog_scale.h"

int Scaled(int length, double factor) { return static_cast<int>(length * factor); }
