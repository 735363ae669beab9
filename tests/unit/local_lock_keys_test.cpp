// The lock keys end alike on this PC and on every remote PC: generated key
// sequences through the hook library's decisions and Velkan's forwarding
// together, against a model of how each PC toggles (tests/support).
#include <stdint.h>

#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lock_key_pair.h"

namespace {

using lockpair::DecodeScenario;
using lockpair::Describe;
using lockpair::RunScenario;
using lockpair::Scenario;

// Bytes as DecodeScenario reads them: set-up, initial lock states, then steps.
std::string RunBytes(const std::vector<uint8_t>& bytes, std::string* description) {
  Scenario scenario = DecodeScenario(bytes.data(), bytes.size());
  *description = Describe(scenario);
  return RunScenario(scenario);
}

// Drops steps one at a time while the sequence still fails, so the sequence
// printed is short enough to read.
std::vector<uint8_t> Shrink(std::vector<uint8_t> bytes) {
  std::string description;
  for (size_t at = bytes.size(); at-- > 2;) {
    std::vector<uint8_t> shorter = bytes;
    shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at));
    if (!RunBytes(shorter, &description).empty()) bytes = shorter;
  }
  return bytes;
}

TEST(LockKeysTest, EndAlikeOnEveryPcForGeneratedSequences) {
  std::mt19937 random(20261218);
  constexpr int kSequences = 20000;
  for (int n = 0; n < kSequences; ++n) {
    std::vector<uint8_t> bytes;
    // Mostly hooked and mirroring the keyboard; now and then the feature off
    // or the mouse only.
    uint8_t setup = static_cast<uint8_t>(random());
    if (random() % 8 != 0) setup = static_cast<uint8_t>((setup & ~0x08) | 0x01);
    bytes.push_back(setup);
    bytes.push_back(static_cast<uint8_t>(random()));
    int length = 4 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    std::string description;
    if (RunBytes(bytes, &description).empty()) continue;
    std::string failure = RunBytes(Shrink(bytes), &description);
    FAIL() << "sequence " << n << ", shortened: " << description << "\n  " << failure;
  }
}

}  // namespace
