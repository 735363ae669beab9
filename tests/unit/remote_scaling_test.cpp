// Scaling of moves and positions to this PC's screen.
#include <gtest/gtest.h>

#include "move_scaling.h"

namespace {

TEST(MoveScaling, AxisWithMinimumStep) {
  struct Case {
    int16_t value;
    int own, sender;
    int32_t expected;
  } cases[] = {
      {640, 1280, 1280, 640},   // same size
      {1, 1280, 2560, 1},       // twice as wide: 0 becomes the minimum step
      {-1, 1280, 2560, -1},
      {3, 1280, 2560, 1},       // truncated toward zero
      {-3, 1280, 2560, -1},
      {0, 1280, 2560, 0},       // no step for no movement
      {2559, 1280, 2560, 1279},
      {100, 1280, 0, 100},      // a sender size of 0 passes the value
      {-32768, 65535, 1, -32768 * 65535},
      {100, 1280, -1280, -100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleMoveAxis(c.value, c.own, c.sender), c.expected)
        << c.value << " " << c.own << "/" << c.sender;
  }
}

TEST(MoveScaling, NormalisedCoordinates) {
  EXPECT_EQ(NormaliseAxis(0, 1280), 0);
  EXPECT_EQ(NormaliseAxis(640, 1280), 32768);
  EXPECT_EQ(NormaliseAxis(512, 1024), 32768);
  EXPECT_EQ(NormaliseAxis(1279, 1280), 65535);  // the last pixel
  EXPECT_EQ(NormaliseAxis(1023, 1024), 65535);
  EXPECT_EQ(NormaliseAxis(1, 1280), 51);
  EXPECT_EQ(NormaliseAxis(-1, 1280), -51);
  EXPECT_EQ(NormaliseAxis(1278, 1280), 65433);
  EXPECT_EQ(NormaliseAxis(100, 0), 0);          // no screen: no division
}

TEST(PositionScaling, ToTheScreenExtent) {
  EXPECT_EQ(ScalePositionAxis(1919, 1280, 1920), 1279);
  EXPECT_EQ(ScalePositionAxis(0, 1024, 1080), 0);
  EXPECT_EQ(ScalePositionAxis(1079, 1024, 1080), 1023);
  EXPECT_EQ(ScalePositionAxis(1, 1280, 1920), 0);  // no minimum step for positions
  EXPECT_EQ(ScalePositionAxis(-10, 1280, 1280), -10);
  EXPECT_EQ(ScalePositionAxis(500, 3840, 0), 500);
}

}  // namespace
