// Bounded text, the tray tooltip rule and the PortNo setting rule.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "port_setting.h"
#include "text.h"
#include "tray_tip.h"

namespace {

TEST(Text, CopyAndAppendStayInsideTheBuffer) {
  char buffer[6];
  EXPECT_EQ(CopyText(buffer, sizeof buffer, "abcdefgh"), 5u);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(CopyText(buffer, sizeof buffer, "ab"), 2u);
  EXPECT_EQ(AppendText(buffer, sizeof buffer, "cdefg"), 5u);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(CopyText(buffer, 0, "x"), 0u);
}

TEST(Text, FittingKeepsWholeDoubleByteCharacters) {
  struct Case {
    const char* text;
    size_t limit;
    size_t kept;
  } cases[] = {
      {"abc", 5, 3},          // fits
      {"abcdef", 4, 4},       // single bytes cut anywhere
      {"a漢字", 4, 3},        // the cut would split 字
      {"a漢字", 5, 5},
      {"ｶﾅ漢", 3, 2},         // half-width katakana are single bytes
      {"ab\x82", 3, 3},       // a text that fits is kept whole, even a lone lead byte
  };
  for (const Case& c : cases) EXPECT_EQ(FitText(c.text, c.limit), c.kept) << c.text << " " << c.limit;

  char buffer[6] = "ab";
  EXPECT_EQ(AppendWholeText(buffer, sizeof buffer, "漢字"), 4u);
  EXPECT_STREQ(buffer, "ab漢");
}

TEST(TrayTip, PrefixThenVersionCutAt63Bytes) {
  char tip[128];
  FormatTrayTip(tip, sizeof tip, "【待機中】", "VelkanR Ver.2.02");
  const char expected[] = "\x81\x79\x91\xd2\x8b\x40\x92\x86\x81\x7a" "VelkanR Ver.2.02";
  EXPECT_STREQ(tip, expected);

  std::string prefix(60, 'p');
  FormatTrayTip(tip, sizeof tip, prefix.c_str(), "VelkanR Ver.2.02");
  EXPECT_EQ(std::string(tip), prefix + "Vel");

  std::string longPrefix(80, 'q');
  FormatTrayTip(tip, sizeof tip, longPrefix.c_str(), "VelkanR Ver.2.02");
  EXPECT_EQ(strlen(tip), 63u);

  char small[10];
  FormatTrayTip(small, sizeof small, "ab", "VelkanR");
  EXPECT_STREQ(small, "abVelkanR");
}

TEST(PortSetting, RangeAndLow16Bits) {
  struct Case {
    const char* text;
    uint16_t expected;
  } cases[] = {
      {"45551", 45551}, {"1023", 45551}, {"1024", 1024},   {"65000", 65000},
      {"65001", 45551}, {"66560", 1024}, {"70000", 4464},  {"-1", 45551},
      {"abc", 45551},   {"", 45551},     {" 2000x", 2000}, {"99999999999999999999999", 45551},
      {"-99999999999999999999999", 45551},
  };
  for (const Case& c : cases) EXPECT_EQ(PortNoFromText(c.text), c.expected) << c.text;
}

}  // namespace
