// The PassWord setting's limit and the box that names the file holding it.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "password_setting.h"

namespace {

TEST(PasswordSetting, LongerThanAHelloRecordCarries) {
  const struct {
    size_t length;
    bool tooLong;
  } cases[] = {{0, false}, {255, false}, {256, true}, {259, true}};
  for (const auto& c : cases) {
    char password[260] = {};
    memset(password, 'p', c.length);
    EXPECT_EQ(PasswordTooLongForHello(password, sizeof password), c.tooLong) << c.length;
  }
  // An unterminated buffer is read no further than its capacity.
  char full[300];
  memset(full, 'p', sizeof full);
  EXPECT_TRUE(PasswordTooLongForHello(full, 260));
  EXPECT_FALSE(PasswordTooLongForHello(full, 200));
}

TEST(PasswordSetting, TheBoxNamesTheFileByItsPath) {
  char text[400];
  FormatPasswordTooLong(text, sizeof text, "C:\\Tools\\Velkan.ini");
  EXPECT_EQ(std::string(text),
            "設定ファイル[ C:\\Tools\\Velkan.ini ]のPassWordが２５５バイトを超えているため接続できません");
  FormatPasswordTooLong(text, 10, "C:\\Tools\\Velkan.ini");
  EXPECT_EQ(strlen(text), 9u);
}

}  // namespace
