// Velkan's watch over the hooks: when input that no hook was called for
// means the system has removed one of them.
#include <gtest/gtest.h>

#include <vector>

#include "hook_contract.h"

namespace {

struct Sample {
  uint32_t keyboard;  // tick of the keyboard hook's latest call
  uint32_t mouse;     // of the mouse hook's
  uint32_t lastInput;
  uint32_t now;
  bool removed;
};

struct WatchCase {
  const char* name;
  uint32_t since;  // when the watch started
  std::vector<Sample> samples;
};

TEST(HookWatch, JudgesTheLastInputAgainstEachHooksLatestCall) {
  const WatchCase cases[] = {
      {"input from before the watch started is not judged", 1200, {{1000, 1000, 1100, 9000, false}}},
      {"input right after the start is", 1000, {{1000, 1000, 1500, 2000, false}, {1000, 1000, 1500, 2600, true}}},
      {"no input: nothing to judge", 1000, {{1000, 1000, 900, 1500, false}, {1000, 1000, 900, 9000, false}}},
      {"input and calls: the hooks answer", 1000,
       {{1000, 1000, 1000, 1500, false}, {2400, 1000, 2400, 2500, false}, {2400, 3300, 3300, 5500, false}}},
      {"only the mouse used: the keyboard hook's standing still is no loss", 1000,
       {{1000, 2000, 2000, 2300, false}, {1000, 3000, 3000, 3300, false}, {1000, 3000, 3000, 9000, false}}},
      {"keyboard lost while the mouse keeps being called: a key after the mouse's last call", 1000,
       {{1000, 2000, 2000, 2200, false}, {1000, 2900, 3100, 4200, true}}},
      {"mouse lost while typing goes on: a move after the keyboard's last call", 1000,
       {{2100, 1000, 2100, 2200, false}, {3000, 1000, 3300, 4400, true}}},
      {"the call of an input just before a sample comes late: not removed", 1000,
       {{1000, 1000, 1900, 1950, false}, {1910, 1000, 1900, 2950, false}}},
      {"a call that never comes: removed once it cannot come any more", 1000,
       {{1000, 1000, 1900, 1950, false}, {1000, 1000, 1900, 2950, true}}},
      {"both lost while input goes on without a pause", 1000,
       {{1000, 1000, 1500, 2200, false}, {1000, 1000, 2800, 3200, true}}},
      {"an input dated a little after its call is the call's", 1000,
       {{2000, 1000, 2000 + HOOK_CALL_SLACK_MS, 5000, false}}},
      {"after a loss is reported the same input is not judged again", 1000,
       {{1000, 1000, 1900, 3000, true}, {1000, 1000, 1900, 4000, false}}},
      {"ticks that wrap", 0xFFFFFF00u,
       {{0x00000100u, 0xFFFFFF00u, 0x00000100u, 0x00000200u, false},
        {0x00000100u, 0x00000300u, 0x00000600u, 0x00000A00u, true}}},
  };
  for (const WatchCase& c : cases) {
    HookWatch watch;
    StartHookWatch(&watch, c.since);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      const Sample& s = c.samples[i];
      EXPECT_EQ(HooksLookRemoved(&watch, HookCalls{s.keyboard, s.mouse}, s.lastInput, s.now), s.removed)
          << c.name << ", sample " << i;
    }
  }
}

}  // namespace
