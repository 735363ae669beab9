// Velkan's settings file: the load rules, the default file and the save order.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "local_fakes.h"
#include "local_state.h"
#include "remote_table.h"
#include "settings_file.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ResetSettings();
    ResetLocalState();
    connected = 1;  // a load ends any connection
  }

  // Loads a file that holds only `key` = `value`.
  void LoadOne(const char* key, const char* value) {
    ResetFakes();
    ResetSettings();
    SetFakeSetting(key, value);
    LoadSettings();
  }
};

std::vector<std::string> IpDeletions(int from) {
  std::vector<std::string> keys;
  for (int i = from; i <= 100; ++i) keys.push_back("ip" + std::to_string(i));
  return keys;
}

TEST_F(SettingsTest, MissingFileIsCreatedWithTheDefaultsBeforeItIsRead) {
  EXPECT_TRUE(PrepareSettings());

  std::vector<std::string> expected = {"PortNo=45551", "PassWord=", "Protect=1", "data0=88", "etc0=0"};
  for (const std::string& key : IpDeletions(1)) expected.push_back(key);
  for (const char* key : {"Select=127", "LeftClickOnOff=0", "StartReChk=0", "MultiDisplay=0"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(fakeProfile.writes, expected);

  std::vector<std::pair<std::string, std::string>> file = {
      {"PortNo", "45551"}, {"PassWord", ""}, {"Protect", "1"}, {"data0", "88"},     {"etc0", "0"},
      {"Select", "127"},   {"LeftClickOnOff", "0"},   {"StartReChk", "0"}, {"MultiDisplay", "0"}};
  EXPECT_EQ(fakeProfile.keys, file);

  const uint8_t hook[5] = {88, 127, 0, 0, 0};
  EXPECT_EQ(0, memcmp(HookSettings, hook, sizeof hook));
  EXPECT_EQ(PortNo, 45551);
  EXPECT_STREQ(PassWord, "");
  EXPECT_EQ(remoteCount, 0);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(connectionDisabled, 0);
}

TEST_F(SettingsTest, AFolderThatRefusesTheNewFileKeepsTheNewFilesValues) {
  // An empty read would give Select 0: connected, but nothing mirrored.
  fakeProfile.refusesWrites = true;
  HookSettings[HOOK_BYTE_SELECT] = 0;
  EXPECT_FALSE(PrepareSettings());
  EXPECT_FALSE(fakeProfile.exists);
  const uint8_t hook[5] = {88, 127, 0, 0, 0};
  EXPECT_EQ(0, memcmp(HookSettings, hook, sizeof hook));
  EXPECT_EQ(PortNo, 45551);
  EXPECT_EQ(remoteCount, 0);
  EXPECT_EQ(connectionDisabled, 0);
}

TEST_F(SettingsTest, ASaveTheFileRefusesIsReportedAndHeldInMemory) {
  SetFakeSetting("Select", "12");
  SetFakeSetting("ip1", "PC-A");
  EXPECT_TRUE(PrepareSettings());
  strcpy(remoteName[0], "PC-B");
  remoteCount = 1;
  EXPECT_TRUE(SaveSettings(false));

  fakeProfile.refusesWrites = true;
  strcpy(remoteName[0], "PC-C");
  EXPECT_FALSE(SaveSettings(false));
  EXPECT_STREQ(remoteName[0], "PC-C");  // in force for this run
  const std::pair<std::string, std::string> kept = {"ip1", "PC-B"};
  EXPECT_EQ(fakeProfile.keys[1], kept);
}

TEST_F(SettingsTest, AKeyTheFileRefusesFailsTheSaveAndTheKeysAfterItAreStillWritten) {
  SetFakeSetting("ip1", "PC-A");
  EXPECT_TRUE(PrepareSettings());
  strcpy(remoteName[0], "PC-B");
  remoteCount = 1;
  HookSettings[HOOK_BYTE_SELECT] = 12;
  MultiDisplay = 1;
  fakeProfile.refusedKey = "ip1";
  EXPECT_FALSE(SaveSettings(false));

  std::vector<std::string> expected = {"data0=88", "etc0=0"};
  for (const std::string& key : IpDeletions(2)) expected.push_back(key);
  for (const char* key : {"Select=12", "LeftClickOnOff=0", "StartReChk=0", "MultiDisplay=1"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(fakeProfile.writes, expected);
  const std::pair<std::string, std::string> kept = {"ip1", "PC-A"};
  EXPECT_EQ(fakeProfile.keys[0], kept);
}

TEST_F(SettingsTest, ExistingFileIsReadAsItIsAndNotRewritten) {
  // Stale values in memory must not leak into what is read.
  HookSettings[HOOK_BYTE_COUNT] = 9;
  HookSettings[HOOK_BYTE_FIXED] = 16;
  SetFakeSetting("PortNo", "50000");
  SetFakeSetting("ip1", "PC-A");
  PrepareSettings();

  EXPECT_TRUE(fakeProfile.writes.empty());
  EXPECT_EQ(HookSettings[HOOK_BYTE_HOTKEY], 88);  // no data0
  EXPECT_EQ(HookSettings[HOOK_BYTE_SELECT], 0);   // no Select: 0, not 127
  EXPECT_EQ(HookSettings[HOOK_BYTE_COUNT], 1);
  EXPECT_EQ(HookSettings[HOOK_BYTE_FIXED], 0);
  EXPECT_EQ(PortNo, 50000);
  EXPECT_EQ(remoteCount, 1);
  EXPECT_STREQ(remoteName[0], "PC-A");
}

struct LoadCase {
  const char* key;
  const char* value;
  int hookByte;  // index into HookSettings, or -1
  int expected;
};

TEST_F(SettingsTest, ValuesAreCheckedAsTheyAreRead) {
  const LoadCase cases[] = {
      {"data0", "0", 0, 88},          {"data0", "255", 0, 88},      {"data0", "1", 0, 1},
      {"data0", "254", 0, 254},       {"data0", "abc", 0, 88},      {"data0", " 70x", 0, 70},
      {"etc0", "8", 4, 0},            {"etc0", "7", 4, 7},          {"etc0", "-1", 4, 0},
      {"Select", "300", 1, 44},       {"Select", "-1", 1, 255},     {"Select", "", 1, 0},
  };
  for (const LoadCase& c : cases) {
    LoadOne(c.key, c.value);
    EXPECT_EQ(HookSettings[c.hookByte], c.expected) << c.key << "=" << c.value;
  }

  const struct {
    const char* value;
    int port;
  } ports[] = {{"1023", 45551},  {"1024", 1024},   {"65000", 65000}, {"65001", 45551},
               {"70000", 4464},  {"-1", 45551},    {"", 45551},      {"99999999999999999999", 45551}};
  for (const auto& c : ports) {
    LoadOne("PortNo", c.value);
    EXPECT_EQ(PortNo, c.port) << "PortNo=" << c.value;
  }

  const struct {
    const char* value;
    int option;
  } options[] = {{"0", 0}, {"1", 1}, {"2", 0}, {"257", 1}, {"-1", 0}, {"x", 0}};
  for (const auto& c : options) {
    for (const char* key : {"LeftClickOnOff", "StartReChk", "MultiDisplay"}) {
      LoadOne(key, c.value);
      int option = strcmp(key, "LeftClickOnOff") == 0 ? LeftClickOnOff
                   : strcmp(key, "StartReChk") == 0   ? StartReChk
                                                      : MultiDisplay;
      EXPECT_EQ(option, c.option) << key << "=" << c.value;
    }
  }
}

TEST_F(SettingsTest, SelectBit7SwitchesTheConnectionFeatureOff) {
  LoadOne("Select", "140");  // 0x8C
  EXPECT_EQ(connectionDisabled, 1);
  LoadOne("Select", "127");
  EXPECT_EQ(connectionDisabled, 0);
}

TEST_F(SettingsTest, MultiDisplaySetsItsBitButIsNeverWrittenIntoEtc0) {
  SetFakeSetting("etc0", "3");
  SetFakeSetting("MultiDisplay", "1");
  LoadSettings();
  EXPECT_EQ(HookSettings[HOOK_BYTE_MODIFIERS], 0x0B);
  EXPECT_EQ(MultiDisplay, 1);

  SaveSettings(false);
  EXPECT_EQ(fakeProfile.writes[1], "etc0=3");
  EXPECT_EQ(fakeProfile.writes.back(), "MultiDisplay=1");
}

TEST_F(SettingsTest, IpKeysCloseUpTheirGapsAndAreCountedUncut) {
  SetFakeSetting("ip2", "PC-B");
  SetFakeSetting("ip5", "PC-E");
  SetFakeSetting("ip3", "");
  LoadSettings();
  EXPECT_EQ(remoteCount, 2);
  EXPECT_EQ(HookSettings[HOOK_BYTE_COUNT], 2);
  EXPECT_STREQ(remoteName[0], "PC-B");
  EXPECT_STREQ(remoteName[1], "PC-E");

  ResetFakes();
  ResetSettings();
  for (int i = 1; i <= 25; ++i) {
    SetFakeSetting(("ip" + std::to_string(i)).c_str(), ("PC" + std::to_string(i)).c_str());
  }
  LoadSettings();
  EXPECT_EQ(HookSettings[HOOK_BYTE_COUNT], 25);  // the count read, not cut to 20
  EXPECT_STREQ(remoteName[24], "PC25");
}

TEST_F(SettingsTest, LongValuesStayInsideTheirBuffers) {
  std::string password(300, 'p');
  std::string name(99, 'n');
  name += "\x82\xa0";  // a double-byte character across the 100-byte limit
  name += "tail";
  SetFakeSetting("PassWord", password.c_str());
  SetFakeSetting("ip1", name.c_str());
  LoadSettings();
  EXPECT_EQ(strlen(PassWord), 259u);
  EXPECT_EQ(strlen(remoteName[0]), 99u);  // cut before the split character
  EXPECT_EQ(remoteName[1][0], '\0');
}

// A name is kept as the file gives it back after a save: one cut on a blank, or
// quoted blanks (the quotes are dropped by the read), would otherwise come back
// as another name or none, and the names after it renumbered.
TEST_F(SettingsTest, NamesReadBackAsSavedAfterTheCut) {
  std::string cutOnBlank = std::string(99, 'a') + " b";
  SetFakeSetting("ip1", cutOnBlank.c_str());
  SetFakeSetting("ip2", "\"  \"");
  SetFakeSetting("ip3", "PC-C");
  LoadSettings();
  ASSERT_EQ(remoteCount, 2);
  EXPECT_EQ(std::string(remoteName[0]), std::string(99, 'a'));
  EXPECT_STREQ(remoteName[1], "PC-C");

  SaveSettings(false);
  std::string first = remoteName[0];
  ResetSettings();
  LoadSettings();
  ASSERT_EQ(remoteCount, 2);
  EXPECT_EQ(first, remoteName[0]);
  EXPECT_STREQ(remoteName[1], "PC-C");
}

TEST_F(SettingsTest, SaveWritesInOrderAndDeletesStaleNames) {
  for (int i = 1; i <= 5; ++i) {
    SetFakeSetting(("ip" + std::to_string(i)).c_str(), ("OLD" + std::to_string(i)).c_str());
  }
  SetFakeSetting("PortNo", "50001");    // edited by hand
  SetFakeSetting("PassWord", "secret");
  LoadSettings();
  ASSERT_EQ(remoteCount, 5);

  // The settings dialog leaves three names and its values in memory.
  memset(remoteName, 0, sizeof remoteName);
  strcpy(remoteName[0], "PC-A");
  strcpy(remoteName[1], "PC-B");
  strcpy(remoteName[2], "PC-C");
  remoteCount = 3;
  HookSettings[HOOK_BYTE_HOTKEY] = 157;
  HookSettings[HOOK_BYTE_SELECT] = 0x2C;
  HookSettings[HOOK_BYTE_MODIFIERS] = 0x0D;
  LeftClickOnOff = 1;
  StartReChk = 1;
  MultiDisplay = 1;
  fakeProfile.writes.clear();
  SaveSettings(false);

  std::vector<std::string> expected = {"data0=157", "etc0=5", "ip1=PC-A", "ip2=PC-B", "ip3=PC-C"};
  for (const std::string& key : IpDeletions(4)) expected.push_back(key);
  for (const char* key : {"Select=44", "LeftClickOnOff=1", "StartReChk=1", "MultiDisplay=1"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(fakeProfile.writes, expected);

  std::vector<std::string> fileKeys;
  for (const auto& key : fakeProfile.keys) fileKeys.push_back(key.first + "=" + key.second);
  std::vector<std::string> file = {"ip1=PC-A",  "ip2=PC-B",         "ip3=PC-C",     "PortNo=50001",
                                   "PassWord=secret", "data0=157", "etc0=5",
                                   "Select=44", "LeftClickOnOff=1", "StartReChk=1", "MultiDisplay=1"};
  EXPECT_EQ(fileKeys, file);

  // The port and password in memory are kept; the saved list is the registered one.
  EXPECT_EQ(PortNo, 50001);
  EXPECT_STREQ(PassWord, "secret");
  EXPECT_STREQ(remoteName[2], "PC-C");
  EXPECT_EQ(remoteName[3][0], '\0');
}

}  // namespace
