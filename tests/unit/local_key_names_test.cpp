// The key-name table shown for the connection hotkey.
#include <string.h>

#include <gtest/gtest.h>

#include "key_names.h"

namespace {

class KeyNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    memset(KeyNameTable, 'x', sizeof KeyNameTable);  // every byte must be rewritten
    BuildKeyNameTable();
  }
};

TEST_F(KeyNamesTest, NamesAreBracketedCodePage932Texts) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {88, "【F12】"},        {157, "【右Ctrl】"},   {29, "【左Ctrl】"},    {41, "【半角/全角】"},
      {115, "【Back/】"},     {69, "【Pause】"},     {197, "【NumLock】"},  {56, "【左Alt】"},
      {1, "【Esc】"},         {2, "【１】"},         {55, "【ﾃﾝｷｰ＊】"},    {125, "【￥】"},
      {156, "【ﾃﾝｷｰEnter】"}, {200, "【↑】"},       {221, "【ｱﾌﾟﾘｹｰｼｮﾝ】"},
  };
  for (const auto& c : cases) EXPECT_STREQ(KeyNameTable[c.code], c.name) << c.code;
  // CP932: 【 is 81 79, the full-width digit one 82 50.
  EXPECT_EQ(0, memcmp(KeyNameTable[2], "\x81\x79\x82\x50\x81\x7a", 7));
}

TEST_F(KeyNamesTest, UnnamedCodesAreEmptyAndNoEntryFillsItsSlot) {
  int named = 0;
  size_t longest = 0;
  int longestCode = -1;
  for (int code = 0; code < 256; ++code) {
    size_t length = strnlen(KeyNameTable[code], KEY_NAME_BYTES);
    ASSERT_LT(length, static_cast<size_t>(KEY_NAME_BYTES)) << code;
    if (length > 0) ++named;
    if (length > longest) {
      longest = length;
      longestCode = code;
    }
  }
  EXPECT_EQ(KeyNameTable[0][0], '\0');
  EXPECT_EQ(KeyNameTable[84][0], '\0');
  EXPECT_EQ(KeyNameTable[128][0], '\0');
  EXPECT_EQ(KeyNameTable[255][0], '\0');
  EXPECT_EQ(named, 109);
  EXPECT_EQ(longest, 14u);
  EXPECT_EQ(longestCode, 70);  // 【ScrollLock】
}

}  // namespace
