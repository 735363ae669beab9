// Key sequences through the hook library's decisions and Velkan's forwarding
// together, decoded from the input (tests/support/lock_key_pair.h): presses,
// repeats, releases, Shift changing mid-press or released unseen, switch-on
// and switch-off with Velkan's queue behind, the mouse only, the feature off
// or switched off and on, a lock, hooks lost and put back by the watch, a
// Japanese layout. Whatever the sequence, every PC ends with the same lock
// states (NumLock keeping the difference VelkanR does not line up), nothing
// stays held, no press toggles a PC twice, the hotkey is taken exactly when
// the system holds no modifier, and hooks put back leave no key held on a
// remote PC that this PC let go.
#include "fuzz_input.h"
#include "lock_key_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  lockpair::Scenario scenario = lockpair::DecodeScenario(data, size);
  std::string failure = lockpair::RunScenario(scenario);
  if (!failure.empty()) {
    fprintf(stderr, "%s\n%s\n", failure.c_str(), lockpair::Describe(scenario).c_str());
  }
  FUZZ_CHECK(failure.empty());
  return 0;
}
