// The layout of the hook library's switch, key and mouse messages as Velkan takes
// them apart, the key code, and the start-pending rule.
#include <gtest/gtest.h>

#include "hook_contract.h"

namespace {

struct KeyCase {
  const char* name;
  uint32_t wParam;
  uint32_t lParam;
  KeyMessage key;
  unsigned char code;
};

class KeyMessageDecodeTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMessageDecodeTest, TakesApartWhatTheLibraryPosts) {
  const KeyCase& c = GetParam();
  const KeyMessage key = DecodeKeyMessage(c.wParam, c.lParam);
  EXPECT_EQ(key.vk, c.key.vk);
  EXPECT_EQ(key.scan, c.key.scan);
  EXPECT_EQ(key.extended, c.key.extended);
  EXPECT_EQ(key.capsWithShift, c.key.capsWithShift);
  EXPECT_EQ(key.repeat, c.key.repeat);
  EXPECT_EQ(key.released, c.key.released);
  EXPECT_EQ(KeyCodeFromKeyMessage(c.lParam), c.code);
}

// {vk, scan, extended, capsWithShift, repeat, released}
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyMessageDecodeTest,
    ::testing::Values(KeyCase{"press", 0x41, 0x001E0001u, {0x41, 0x1E, false, false, false, false}, 0x1E},
                      KeyCase{"vk_low_byte_only", 0x1241, 0x001E0001u, {0x41, 0x1E, false, false, false, false}, 0x1E},
                      KeyCase{"repeat", 0x41, 0x401E0001u, {0x41, 0x1E, false, false, true, false}, 0x1E},
                      // A release has the previous-state bit too, and is no repeat.
                      KeyCase{"release", 0x41, 0xC01E0001u, {0x41, 0x1E, false, false, false, true}, 0x1E},
                      KeyCase{"extended_release", 0x27, 0xC14D0001u, {0x27, 0x4D, true, false, false, true}, 0xCD},
                      KeyCase{"caps_with_shift", 0x14, 0x023A0001u, {0x14, 0x3A, false, true, false, false}, 0x3A},
                      KeyCase{"caps_repeat", 0xF0, 0x423A0001u, {0xF0, 0x3A, false, true, true, false}, 0x3A},
                      // An extended code above 127 wraps modulo 256.
                      KeyCase{"extended_wraps", 0x90, 0x01C50001u, {0x90, 0xC5, true, false, false, false}, 0x45}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyMessageTest, DecodeGivesBackWhatEncodeWasGiven) {
  const uint32_t flagSets[] = {0, KEY_PARAM_EXTENDED, KEY_PARAM_CAPS_WITH_SHIFT, KEY_PARAM_REPEAT,
                               KEY_PARAM_EXTENDED | KEY_PARAM_CAPS_WITH_SHIFT | KEY_PARAM_REPEAT};
  for (uint32_t scan = 0; scan < 256; ++scan) {
    for (uint32_t flags : flagSets) {
      for (bool released : {false, true}) {
        const KeyMessage key = DecodeKeyMessage(0x5B, KeyMessageParam(scan, flags, released));
        EXPECT_EQ(key.scan, scan);
        EXPECT_EQ(key.extended, (flags & KEY_PARAM_EXTENDED) != 0);
        EXPECT_EQ(key.capsWithShift, (flags & KEY_PARAM_CAPS_WITH_SHIFT) != 0);
        EXPECT_EQ(key.repeat, !released && (flags & KEY_PARAM_REPEAT) != 0);
        EXPECT_EQ(key.released, released);
      }
    }
  }
}

struct MouseCase {
  const char* name;
  uint32_t message;
  int32_t x;
  int32_t y;
  uint32_t mouseData;
  uint32_t lParam;
  bool move;
  uint16_t low;
  uint16_t high;
};

class MouseMessageContractTest : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseMessageContractTest, EncodesAndTakesApartXAndYOrTheWheelDelta) {
  const MouseCase& c = GetParam();
  EXPECT_EQ(MouseMessageParam(c.message, c.x, c.y, c.mouseData), c.lParam);
  const MouseMessage mouse = DecodeMouseMessage(c.message, c.lParam);
  EXPECT_EQ(mouse.message, c.message);
  EXPECT_EQ(mouse.move, c.move);
  EXPECT_EQ(mouse.x, c.low);
  EXPECT_EQ(mouse.y, c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseMessageContractTest,
    ::testing::Values(MouseCase{"move", 0x200, 640, 512, 0, 0x02000280u, true, 640, 512},
                      MouseCase{"button", 0x201, 1, 2, 0, 0x00020001u, false, 1, 2},
                      MouseCase{"left_of_primary", 0x200, -5, 3, 0, 0x0003FFFBu, true, 0xFFFB, 3},
                      MouseCase{"wheel", 0x20A, 640, 512, 0xFF880000u, 0xFF880280u, false, 640, 0xFF88},
                      MouseCase{"hwheel", 0x20E, 7, 9, 0x00780000u, 0x00780007u, false, 7, 0x78},
                      MouseCase{"xbutton_keeps_y", 0x20B, 3, 4, 0x00010000u, 0x00040003u, false, 3, 4}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

struct SwitchCase {
  const char* name;
  uint32_t wParam;
  uint32_t lParam;
  uint8_t edge;
  SwitchAsk ask;
};

class SwitchMessageDecodeTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchMessageDecodeTest, TakesApartTheEdgeAndTheRequest) {
  const SwitchCase& c = GetParam();
  const SwitchMessage request = DecodeSwitchMessage(c.wParam, c.lParam);
  EXPECT_EQ(request.edge, c.edge);
  EXPECT_EQ(request.ask, c.ask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchMessageDecodeTest,
    ::testing::Values(SwitchCase{"hotkey_start", 0, 9991u, 0, SWITCH_ASK_START},
                      SwitchCase{"end", 0, 9990u, 0, SWITCH_ASK_END},
                      SwitchCase{"edge_low_byte_only", 0x1221, 9991u, 0x21, SWITCH_ASK_START},
                      SwitchCase{"below_end", 0x10, 9989u, 0x10, SWITCH_ASK_NOTHING},
                      SwitchCase{"largest_start", 0, 0x7FFFFFFFu, 0, SWITCH_ASK_START},
                      // Read as signed, as posted: a negative value is below the end.
                      SwitchCase{"negative", 0, 0xFFFFFFFFu, 0, SWITCH_ASK_NOTHING}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(StartPendingTest, TheHotkeyEndsWhileConnectedOrAStartIsPending) {
  EXPECT_EQ(HotkeySwitchRequest(false, false), 9991u);
  EXPECT_EQ(HotkeySwitchRequest(false, true), 9990u);
  EXPECT_EQ(HotkeySwitchRequest(true, false), 9990u);
  EXPECT_EQ(HotkeySwitchRequest(true, true), 9990u);
  EXPECT_TRUE(LeavesStartPending(9991u));
  EXPECT_FALSE(LeavesStartPending(9990u));
}

}  // namespace
