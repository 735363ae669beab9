// The handshake decisions of Velkan: the HelloRecord it sends, where the first
// accepting remote PC's pointer is placed, and when an attempt is over.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection_rules.h"
#include "settings_file.h"
#include "wire.h"

namespace {

// The record the handshake builds from this PC's fields.
size_t BuildLocal(uint8_t* out, size_t capacity, bool capsOn, bool numOn, bool scrollOn, uint16_t width,
                  uint16_t height, const char* name) {
  const LinkHelloFields f = LocalHelloFields(capsOn, numOn, scrollOn, width, height, name);
  return BuildHelloRecord(out, capacity, f.flags, f.width, f.height, f.name, f.password);
}

class HelloTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
};

TEST_F(HelloTest, FlagsCarryTheLockTogglesAndSelectBit1) {
  const struct {
    bool caps, num, scroll;
    uint8_t select;
    uint8_t flags;
  } cases[] = {
      {false, false, false, 0x00, 0x80}, {true, false, false, 0x00, 0x81},
      {false, true, false, 0x00, 0x82},  {false, false, true, 0x00, 0x84},
      {false, false, false, 0x02, 0x88}, {false, false, false, 0xFD, 0x80},
      {true, true, true, 0xFF, 0x8F},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HelloFlags(c.caps, c.num, c.scroll, c.select), c.flags) << int(c.select);
  }
}

TEST_F(HelloTest, RecordHoldsScreenNameAndPassword) {
  HookSettings[HOOK_BYTE_SELECT] = 0x2E;
  strcpy(PassWord, "pw");
  uint8_t out[TCP_READ_MAX];
  size_t length = BuildLocal(out, sizeof out, true, false, true, 1280, 1024, "LOCALPC");
  std::vector<uint8_t> expected = {0x8D, 0x00, 0x00, 0x05, 0x00, 0x04};
  for (char c : std::string("LOCALPC\tpw\x03")) expected.push_back(static_cast<uint8_t>(c));
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::vector<uint8_t>(out, out + length), expected);
}

TEST_F(HelloTest, PasswordThatCannotTravelGivesNoRecord) {
  uint8_t out[TCP_READ_MAX];
  std::string longest(255, 'p');
  strcpy(PassWord, longest.c_str());
  EXPECT_EQ(BuildLocal(out, sizeof out, false, false, false, 800, 600, "PC"), 8u + 2 + 255);

  strcpy(PassWord, (longest + "p").c_str());  // 256 bytes, as a settings value may be
  EXPECT_EQ(BuildLocal(out, sizeof out, false, false, false, 800, 600, "PC"), 0u);

  strcpy(PassWord, "a\x03z");
  EXPECT_EQ(BuildLocal(out, sizeof out, false, false, false, 800, 600, "PC"), 0u);
}

TEST(PlacementTest, PointerEntersFromTheSwitchEdge) {
  const struct {
    uint8_t edge;
    bool placed;
    int16_t x, y;
  } cases[] = {
      {0x10, true, 0, 300},    {0x11, true, 1280, 300}, {0x20, true, 400, 0},
      {0x21, true, 400, 1024}, {0x30, true, 0, 300},    {0x00, false, 0, 0},
      {0x01, false, 0, 0},     {0xC1, false, 0, 0},
  };
  for (const auto& c : cases) {
    int16_t x = -1;
    int16_t y = -1;
    EXPECT_EQ(PointerPlacement(c.edge, 1280, 1024, 400, 300, &x, &y), c.placed) << int(c.edge);
    if (c.placed) {
      EXPECT_EQ(x, c.x) << int(c.edge);
      EXPECT_EQ(y, c.y) << int(c.edge);
    }
  }
}

TEST(AttemptTest, OverOnlyWhenEveryConnectEndedWithoutAnAcceptance) {
  const uint8_t N = LINK_NONE, W = LINK_UNDER_WAY, A = LINK_ACCEPTED, R = LINK_REFUSED,
                F = LINK_FAILED;
  const struct {
    std::vector<uint8_t> outcomes;
    bool over;
  } cases[] = {
      {{}, false},
      {{N, N}, false},  // no connect was started: nothing to end
      {{R}, true},
      {{F}, true},
      {{N, R, N, F}, true},
      {{R, W}, false},  // one still under way
      {{W, F}, false},
      {{R, A}, false},  // one took it: the connection stands
      {{A, F, R}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttemptFailedEverywhere(c.outcomes.data(), static_cast<int>(c.outcomes.size())),
              c.over)
        << ::testing::PrintToString(c.outcomes);
  }
}

}  // namespace
