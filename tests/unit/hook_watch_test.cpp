// Velkan's watch over the hooks: when input without hook calls means the
// system has removed them.
#include <gtest/gtest.h>

#include <vector>

#include "hook_contract.h"

namespace {

struct Sample {
  uint32_t calls;
  uint32_t lastInput;
  uint32_t now;
  bool removed;
};

struct WatchCase {
  const char* name;
  std::vector<Sample> samples;
};

TEST(HookWatch, JudgesInputAgainstHookCalls) {
  const uint32_t nearWrap = 0xFFFFFF00u;
  const WatchCase cases[] = {
      {"the first sample only takes the figures", {{5, 1000, 2000, false}}},
      {"no input, no calls: nothing to judge", {{5, 1000, 2000, false}, {5, 1000, 3000, false}}},
      {"input and calls: the hooks answer", {{5, 1000, 2000, false}, {9, 2500, 3000, false}}},
      {"input without a call: removed", {{5, 1000, 2000, false}, {5, 2500, 3000, true}}},
      {"input too young is judged at the next sample",
       {{5, 1000, 2000, false}, {5, 2900, 3000, false}, {6, 2900, 4000, false}}},
      {"young input that stays without a call is removed later",
       {{5, 1000, 2000, false}, {5, 2900, 3000, false}, {5, 2900, 4000, true}}},
      {"the tick count wraps", {{5, nearWrap, nearWrap + 400, false}, {5, 100, 400, true}}},
      {"young input across the wrap", {{5, nearWrap, nearWrap + 400, false}, {5, nearWrap + 250, 20, false}}},
  };
  for (const WatchCase& c : cases) {
    HookWatch watch = {};
    for (size_t i = 0; i < c.samples.size(); ++i) {
      const Sample& s = c.samples[i];
      EXPECT_EQ(HooksLookRemoved(&watch, s.calls, s.lastInput, s.now), s.removed) << c.name << ", sample " << i;
    }
  }
}

}  // namespace
