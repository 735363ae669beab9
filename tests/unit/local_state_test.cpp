// The release of this PC when a connection ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forward_seam.h"
#include "local_fakes.h"
#include "local_state.h"
#include "settings_file.h"

namespace {

using Calls = std::vector<std::string>;

const Calls releasedKeys = {"key 11", "key 10", "key 12", "key 2E", "key 2D", "key A2",
                            "key A0", "key A4", "key A3", "key A1", "key A5"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ResetSettings();
    ResetLocalState();
    connected = 1;
    hookLoaded = 1;
  }
};

TEST_F(ReleaseTest, KeyboardAndMouseMirroredWithSoundShowsTheCursorAndPlays) {
  HookSettings[HOOK_BYTE_SELECT] = 0x2C;
  ReleaseAllLocal();
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(fakePlatform.calls,
            Join({{"hook 0", "tray 9 "}, releasedKeys,
                  {"left up", "cursor show", "cursor hide", "sound"}}));
  for (const InjectedKey& key : fakePlatform.injected) {
    EXPECT_EQ(key.scan, 0);
    EXPECT_EQ(key.flags, INJECT_KEYUP);
    EXPECT_EQ(key.extra, 0u);
  }
  EXPECT_EQ(fakePlatform.cursorCount, 0);
}

TEST_F(ReleaseTest, KeyboardOnlyWithoutHookLibraryReleasesKeysAndButtonOnly) {
  HookSettings[HOOK_BYTE_SELECT] = 0x04;
  hookLoaded = 0;
  ReleaseAllLocal();
  EXPECT_EQ(fakePlatform.calls, Join({{"tray 9 "}, releasedKeys, {"left up"}}));
}

TEST_F(ReleaseTest, CursorDisplayCountEndsAtExactlyZero) {
  HookSettings[HOOK_BYTE_SELECT] = 0x0C;
  for (int start : {-3, -1, 0, 2}) {
    ResetFakes();
    fakePlatform.cursorCount = start;
    ReleaseAllLocal();
    EXPECT_EQ(fakePlatform.cursorCount, 0) << "from " << start;
    int steps = 0;
    for (const std::string& call : fakePlatform.calls) steps += call.rfind("cursor", 0) == 0;
    int expected = start < 0 ? -start : start + 2;  // one show, then back down
    EXPECT_EQ(steps, expected) << "from " << start;
  }
}

}  // namespace
