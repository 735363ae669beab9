// The folder a settings file lies in, as the boxes about an unwritable file name it.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "settings_unsaved.h"

namespace {

TEST(SettingsUnsaved, TheFolderOfTheFile) {
  // 表 is 95 5C in code page 932: its second byte is no separator.
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Program Files\\Velkan\\Velkan.ini", "C:\\Program Files\\Velkan"},
      {"C:\\Velkan.ini", "C:\\"},
      {"Velkan.ini", ""},
      {"C:\\Tools\\\x95\x5C.ini", "C:\\Tools"},
      {"C:\\\x95\x5C\\VelkanR.ini", "C:\\\x95\x5C"},
      {"\\\\server\\share\\Velkan.ini", "\\\\server\\share"},
  };
  for (const auto& c : cases) {
    char folder[260];
    SettingsFolderOf(c.path, folder, sizeof folder);
    EXPECT_EQ(std::string(folder), c.folder) << c.path;
  }
  // Cut short between two characters, never through one.
  char small[7];
  SettingsFolderOf("C:\\\x95\x5C\x95\x5C\\Velkan.ini", small, sizeof small);
  EXPECT_EQ(std::string(small), "C:\\\x95\x5C");
}

TEST(SettingsUnsaved, TheBoxesNameTheFolder) {
  char text[600];
  FormatSettingsNotCreated(text, sizeof text, "C:\\Program Files\\Velkan\\Velkan.ini");
  EXPECT_NE(std::string(text).find("フォルダ[ C:\\Program Files\\Velkan ]に書き込めない"), std::string::npos)
      << text;
  FormatSettingsNotSaved(text, sizeof text, "C:\\Program Files\\Velkan\\Velkan.ini");
  EXPECT_EQ(std::string(text).rfind("設定を保存できませんでした", 0), 0u);
  EXPECT_NE(std::string(text).find("[ C:\\Program Files\\Velkan ]"), std::string::npos);
  FormatSettingsNotSaved(text, 12, "C:\\Velkan.ini");
  EXPECT_EQ(strlen(text), 11u);
}

}  // namespace
