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

// Step bytes as DecodeScenario reads them.
constexpr uint8_t Down(int key) { return static_cast<uint8_t>(key); }
constexpr uint8_t Up(int key) { return static_cast<uint8_t>(12 + key); }
constexpr uint8_t kShiftUpUnseen = 22;
constexpr uint8_t kHandleAll = 23 | 7 << 5;
constexpr uint8_t Handle(int count) { return static_cast<uint8_t>(23 | (count - 1) << 5); }
constexpr uint8_t kToggle = 24;  // the feature switched off or on
constexpr uint8_t kLock = 25;
constexpr uint8_t kHooksLost = 26;
constexpr uint8_t kWatch = 27;
constexpr uint8_t kOldRemote = 0x11;  // hooked, remote version 1100
constexpr uint8_t kNewRemote = 0x01;
constexpr uint8_t kJapanese = 0x40;
using lockpair::KEY_A;
using lockpair::KEY_CAPS;
using lockpair::KEY_F12;
using lockpair::KEY_NUM;
using lockpair::KEY_SHIFT;

TEST(LockKeysTest, EndAlikeInTheCasesThatOnceSplitThem) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Shift pressed between CapsLock's press and release, then a plain CapsLock",
       {kNewRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_CAPS), Down(KEY_SHIFT), Up(KEY_CAPS),
        Up(KEY_SHIFT), kHandleAll, Down(KEY_CAPS), Up(KEY_CAPS), kHandleAll}},
      {"NumLock pressed before Velkan has handled the switch-off",
       {kNewRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_F12), Down(KEY_NUM), Up(KEY_NUM),
        Up(KEY_F12), kHandleAll}},
      {"Shift+CapsLock auto-repeating, to an old remote PC",
       {kOldRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_SHIFT), Down(KEY_CAPS), Down(KEY_CAPS),
        Up(KEY_CAPS), Up(KEY_SHIFT), kHandleAll}},
      {"Shift+CapsLock auto-repeating, to a newer remote PC",
       {kNewRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_SHIFT), Down(KEY_CAPS), Down(KEY_CAPS),
        Up(KEY_CAPS), Up(KEY_SHIFT), kHandleAll}},
      {"CapsLock after a Shift release the hook never saw",
       {kOldRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_SHIFT), kHandleAll, kShiftUpUnseen,
        Down(KEY_CAPS), Up(KEY_CAPS), kHandleAll}},
      {"NumLock held from before the connection, repeating into it",
       {kNewRemote, 0x07, Down(KEY_NUM), Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_NUM), Up(KEY_NUM),
        kHandleAll}},
      {"Shift held while the feature is switched off and on: F12 alone is no hotkey",
       {kNewRemote, 0, Down(KEY_SHIFT), kToggle, kToggle, kHandleAll, Down(KEY_F12), Up(KEY_F12), Up(KEY_SHIFT),
        kHandleAll}},
      {"F12 held while the feature is switched on: its repeat is no press, its release reaches this PC",
       {kNewRemote, 0, kToggle, kHandleAll, Down(KEY_F12), kToggle, kHandleAll, Down(KEY_F12), Up(KEY_F12),
        kHandleAll}},
      {"Shift let go while the hooks were lost, then an 'a'",
       {kNewRemote, 0, Down(KEY_F12), Up(KEY_F12), kHandleAll, Down(KEY_SHIFT), kHandleAll, kHooksLost,
        Up(KEY_SHIFT), Down(KEY_A), Up(KEY_A), kWatch, kHandleAll}},
      {"CapsLock held through a lock, repeating into the next connection",
       {kOldRemote, 0x01, Down(KEY_CAPS), kLock, Down(KEY_F12), Handle(4), Down(KEY_CAPS)}},
      {"Japanese layout: CapsLock after a Shift release the hook never saw, to an old remote PC",
       {kOldRemote | 0x20 | kJapanese, 0x2A, Down(KEY_F12), Down(KEY_SHIFT), Handle(7), kShiftUpUnseen,
        Down(KEY_CAPS)}},
      {"Japanese layout: the CapsLock key repeating under its other code",
       {kOldRemote | kJapanese, 0x19, Down(KEY_F12), Down(KEY_SHIFT), kHandleAll, Down(KEY_CAPS), kShiftUpUnseen,
        Down(KEY_CAPS), Down(KEY_SHIFT), Down(KEY_CAPS)}},
  };
  for (const auto& c : cases) {
    std::string description;
    EXPECT_EQ(RunBytes(c.bytes, &description), "") << c.name << ": " << description;
  }
}

TEST(LockKeysTest, EndAlikeOnEveryPcForGeneratedSequences) {
  std::mt19937 random(20261218);
  constexpr int kSequences = 20000;
  for (int n = 0; n < kSequences; ++n) {
    std::vector<uint8_t> bytes;
    // Mostly hooked and mirroring the keyboard; now and then the feature off
    // or the mouse only; half of them on a Japanese layout.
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
