// Velkan's watch over the hooks: when input without hook calls means the
// system has removed them.
#include <gtest/gtest.h>

#include <vector>

#include "hook_contract.h"

namespace {

struct Sample {
  uint32_t calls;
  uint32_t lastInput;
  bool removed;
};

struct WatchCase {
  const char* name;
  std::vector<Sample> samples;
};

TEST(HookWatch, JudgesInputAgainstHookCalls) {
  const WatchCase cases[] = {
      {"the first sample only takes the figures", {{5, 1000, false}}},
      {"no input, no calls: nothing to judge", {{5, 1000, false}, {5, 1000, false}, {5, 1000, false}}},
      {"input and calls: the hooks answer", {{5, 1000, false}, {9, 2500, false}, {12, 3500, false}}},
      {"input, then a whole period without a call: removed", {{5, 1000, false}, {5, 2500, false}, {5, 2500, true}}},
      {"removed while the input goes on", {{5, 1000, false}, {5, 2500, false}, {5, 3400, true}}},
      {"the call of an input just before a sample comes late: not removed",
       {{5, 1000, false}, {5, 1999, false}, {6, 1999, false}, {6, 1999, false}}},
      {"after a loss is reported the watch starts afresh",
       {{5, 1000, false}, {5, 2000, false}, {5, 2000, true}, {5, 2000, false}}},
      {"input and then calls again clear the suspicion",
       {{5, 1000, false}, {5, 2000, false}, {7, 2900, false}, {7, 2900, false}}},
  };
  for (const WatchCase& c : cases) {
    HookWatch watch = {};
    for (size_t i = 0; i < c.samples.size(); ++i) {
      const Sample& s = c.samples[i];
      EXPECT_EQ(HooksLookRemoved(&watch, s.calls, s.lastInput), s.removed) << c.name << ", sample " << i;
    }
  }
}

}  // namespace
