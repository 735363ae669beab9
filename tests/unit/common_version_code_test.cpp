// The Windows version code from the fields of the version query.
#include <gtest/gtest.h>

#include "version_code.h"

namespace {

TEST(VersionCode, KnownVersions) {
  struct Case {
    const char* what;
    unsigned platform, major, minor;
    const char* servicePack;
    int expected;
  } cases[] = {
      {"Windows 2000 SP4", 2, 5, 0, "Service Pack 4", 2504},
      {"Windows XP", 2, 5, 1, "", 2510},
      {"Windows XP SP2", 2, 5, 1, "Service Pack 2", 2512},
      {"Windows XP SP3", 2, 5, 1, "Service Pack 3", 2513},
      {"Windows Vista SP1", 2, 6, 0, "Service Pack 1", 2601},
      {"Windows 7 SP1", 2, 6, 1, "Service Pack 1", 2611},
      {"Windows 95", 1, 4, 0, "", 1000},
      {"Windows 95 OSR2", 1, 4, 0, " B", 1000},
      {"Windows 98", 1, 4, 10, "", 1100},
      {"Windows Me", 1, 4, 90, "", 1900},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionCodeFromFields(c.platform, c.major, c.minor, c.servicePack), c.expected)
        << c.what;
  }
}

TEST(VersionCode, MinorVersionsAndServicePackDigit) {
  EXPECT_EQ(VersionCodeFromFields(2, 6, 1, ""), 2610);   // minor 1 adds 10
  EXPECT_EQ(VersionCodeFromFields(2, 6, 10, ""), 2610);  // minor 10 adds 10
  EXPECT_EQ(VersionCodeFromFields(2, 6, 15, ""), 2610);  // minor 15 adds 10
  EXPECT_EQ(VersionCodeFromFields(2, 6, 1, "Service Pack 2a"), 2612);  // the character before
  EXPECT_EQ(VersionCodeFromFields(2, 6, 1, "Service Pack ab"), 2610);  // two non-digits
  EXPECT_EQ(VersionCodeFromFields(2, 6, 1, "S7"), 2610);               // 2 characters or fewer
}

}  // namespace
