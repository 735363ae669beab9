// VelkanR's settings file read through the settings seam: the new file, and
// PortNo, PassWord and Protect as the file holds them.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link_records.h"
#include "profile_fakes.h"
#include "settings_file.h"

namespace {

class RemoteSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakeProfile();
    // What a load replaces must not leak into what it reads.
    PortNo = 1234;
    strcpy(configuredPassword, "stale");
    Protect = LINK_REQUIRED;
  }
};

using FileKeys = std::vector<std::pair<std::string, std::string>>;

TEST_F(RemoteSettingsTest, AMissingFileIsCreatedWithTheDefaultsAndRead) {
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(fakeProfile.writes,
            (std::vector<std::string>{"PortNo=45551", "PassWord=", "Protect=1"}));
  EXPECT_EQ(fakeProfile.keys, (FileKeys{{"PortNo", "45551"}, {"PassWord", ""}, {"Protect", "1"}}));
  EXPECT_EQ(PortNo, 45551);
  EXPECT_STREQ(configuredPassword, "");
  EXPECT_EQ(Protect, LINK_OFFERED);
}

TEST_F(RemoteSettingsTest, AFolderThatRefusesTheFileIsReportedAndServesTheDefaults) {
  fakeProfile.refusesWrites = true;
  EXPECT_FALSE(LoadSettings());
  EXPECT_FALSE(fakeProfile.exists);
  EXPECT_EQ(PortNo, 45551);
  EXPECT_STREQ(configuredPassword, "");
  EXPECT_EQ(Protect, LINK_OFFERED);
}

// A folder of the file's name is there but does not open: the defaults are
// written (and refused), as for a missing file.
TEST_F(RemoteSettingsTest, AFileThatDoesNotOpenCountsAsMissing) {
  SetFakeSetting("PortNo", "2000");
  fakeProfile.unopenable = true;
  fakeProfile.refusesWrites = true;
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(PortNo, 2000);
}

TEST_F(RemoteSettingsTest, AnExistingFileIsNeverRewrittenNotEvenForABadPort) {
  SetFakeSetting("PortNo", "1023");
  EXPECT_TRUE(LoadSettings());
  EXPECT_TRUE(fakeProfile.writes.empty());
  EXPECT_EQ(fakeProfile.keys, (FileKeys{{"PortNo", "1023"}}));
  EXPECT_EQ(PortNo, 45551);
  EXPECT_STREQ(configuredPassword, "");  // absent
  EXPECT_EQ(Protect, LINK_OFFERED);      // absent, and not written in
}

TEST_F(RemoteSettingsTest, ProtectIsOneDigitAndTheOfferOtherwise) {
  const struct {
    const char* value;  // nullptr: the key is absent
    uint8_t policy;
  } cases[] = {
      {nullptr, LINK_OFFERED}, {"0", LINK_OFF},       {"1", LINK_OFFERED},  {"2", LINK_REQUIRED},
      {"", LINK_OFFERED},      {"3", LINK_OFFERED},   {"-1", LINK_OFFERED}, {"00", LINK_OFFERED},
      {"2x", LINK_OFFERED},    {"off", LINK_OFFERED}, {"02", LINK_OFFERED}, {"１", LINK_OFFERED},
  };
  for (const auto& c : cases) {
    ResetFakeProfile();
    SetFakeSetting("PortNo", "45551");
    if (c.value != nullptr) SetFakeSetting("Protect", c.value);
    Protect = 0xFF;
    EXPECT_TRUE(LoadSettings());
    EXPECT_TRUE(fakeProfile.writes.empty());
    EXPECT_EQ(Protect, c.policy) << "Protect=" << (c.value != nullptr ? c.value : "(absent)");
  }
}

TEST_F(RemoteSettingsTest, PortNoIsCutTo16BitsAndChecked) {
  const struct {
    const char* value;  // nullptr: the key is absent
    int port;
  } cases[] = {
      {nullptr, 45551}, {"", 45551},      {"abc", 45551},   {" 2000x", 2000},
      {"1023", 45551},  {"1024", 1024},   {"65000", 65000}, {"65001", 45551},
      {"66560", 1024},  {"70000", 4464},  {"-1", 45551},    {"99999999999999999999", 45551},
  };
  for (const auto& c : cases) {
    ResetFakeProfile();
    SetFakeSetting("PassWord", "");
    if (c.value != nullptr) SetFakeSetting("PortNo", c.value);
    LoadSettings();
    EXPECT_EQ(PortNo, c.port) << "PortNo=" << (c.value != nullptr ? c.value : "(absent)");
  }
}

TEST_F(RemoteSettingsTest, PassWordIsKeptAsItStandsUpTo259Bytes) {
  const struct {
    int stored;  // bytes in the file; -1: the key is absent
    size_t kept;
  } cases[] = {{-1, 0}, {0, 0}, {255, 255}, {256, 256}, {259, 259}, {300, 259}};
  for (const auto& c : cases) {
    ResetFakeProfile();
    SetFakeSetting("PortNo", "45551");
    std::string password;
    for (int i = 0; i < c.stored; ++i) password += static_cast<char>('a' + i % 26);
    if (c.stored >= 0) SetFakeSetting("PassWord", password.c_str());
    LoadSettings();
    EXPECT_EQ(std::string(configuredPassword), password.substr(0, c.kept)) << c.stored << " bytes";
  }
}

}  // namespace
