// The hook library's decisions: hotkey, swallowing, marks, mirroring bits and
// the parameters of the posted messages.
#include "hook_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kF12Vk = 0x7B;
constexpr uint32_t kF12Scan = 0x58;

HookConfig Config(unsigned char connected, unsigned char hotkey, unsigned char select, unsigned char modifiers) {
  unsigned char block[5] = {hotkey, select, 3, 16, modifiers};
  return UnpackHookConfig(PackHookConfig(connected, block));
}

HookKeyEvent Key(uint32_t vk, uint32_t scan, bool released, bool extended = false, uint64_t extra = 0) {
  return HookKeyEvent{vk, scan, extended, released, extra};
}

HookMouseEvent Mouse(uint32_t message, int32_t x, int32_t y, uint32_t data = 0, uint64_t extra = 0) {
  return HookMouseEvent{message, x, y, data, extra};
}

// Without a system to ask: the state is what the events said.
HookAction Decide(HookKeyState* state, const HookConfig& config, const HookKeyEvent& event) {
  return DecideKeyboard(state, config, event, nullptr);
}

// Feeds a sequence through one state and collects the actions.
std::vector<HookAction> Feed(HookKeyState* state, const HookConfig& config, const std::vector<HookKeyEvent>& events) {
  std::vector<HookAction> actions;
  for (const HookKeyEvent& event : events) actions.push_back(Decide(state, config, event));
  return actions;
}

TEST(HookConfigTest, PacksTheBlockBytesTheHookUses) {
  unsigned char block[5] = {0xD8, 0x0C, 7, 16, 0x0F};  // byte 4: Ctrl|Shift|Alt plus the multi-display bit
  HookConfig config = UnpackHookConfig(PackHookConfig(1, block));
  EXPECT_EQ(config.connected, 1);
  EXPECT_EQ(config.hotkey, 0xD8);
  EXPECT_EQ(config.select, 0x0C);
  EXPECT_EQ(config.modifiers, HOTKEY_CTRL | HOTKEY_SHIFT | HOTKEY_ALT);
  EXPECT_EQ(UnpackHookConfig(PackHookConfig(0, block)).connected, 0);
}

TEST(HookConfigTest, HotkeyCodeAddsExtendedAndWraps) {
  EXPECT_EQ(HotkeyCode(0x58, false), 0x58);
  EXPECT_EQ(HotkeyCode(0x47, true), 0xC7);
  EXPECT_EQ(HotkeyCode(0x90, true), 0x10);  // modulo 256
  EXPECT_EQ(HotkeyCode(0x158, false), 0x58);
}

struct HotkeyCase {
  const char* name;
  unsigned char hotkey;
  unsigned char modifiers;           // required, from byte 4
  std::vector<HookKeyEvent> held;   // modifier presses before the key
  HookKeyEvent press;
  bool triggers;
};

class HotkeyMatchTest : public ::testing::TestWithParam<HotkeyCase> {};

TEST_P(HotkeyMatchTest, TriggersOnlyOnItsKeyWithExactlyItsModifiers) {
  const HotkeyCase& c = GetParam();
  HookKeyState state{};
  HookConfig config = Config(0, c.hotkey, 0x0C, c.modifiers);
  for (const HookAction& action : Feed(&state, config, c.held)) {
    EXPECT_FALSE(action.swallow);  // modifiers always pass
  }
  HookAction action = Decide(&state, config, c.press);
  EXPECT_EQ(action.swallow, c.triggers);
  EXPECT_EQ(action.post, c.triggers ? HOOK_POST_SWITCH : HOOK_POST_NONE);
}

const HookKeyEvent kLCtrl = Key(0xA2, 0x1D, false);
const HookKeyEvent kRCtrl = Key(0xA3, 0x1D, false, true);
const HookKeyEvent kCtrl = Key(0x11, 0x1D, false);
const HookKeyEvent kShift = Key(0x10, 0x2A, false);
const HookKeyEvent kRShift = Key(0xA1, 0x36, false);
const HookKeyEvent kAlt = Key(0xA4, 0x38, false);
const HookKeyEvent kAltGeneric = Key(0x12, 0x38, false);
const HookKeyEvent kF12 = Key(kF12Vk, kF12Scan, false);

INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyMatchTest,
    ::testing::Values(
        HotkeyCase{"plain", 0x58, 0, {}, kF12, true},
        HotkeyCase{"other_key", 0x58, 0, {}, Key(0x41, 0x1E, false), false},
        HotkeyCase{"no_hotkey_code_zero", 0, 0, {}, Key(0x41, 0, false), false},
        HotkeyCase{"no_hotkey_f12_passes", 0, 0, {}, kF12, false},
        HotkeyCase{"ctrl_required_missing", 0x58, HOTKEY_CTRL, {}, kF12, false},
        HotkeyCase{"ctrl_required_left", 0x58, HOTKEY_CTRL, {kLCtrl}, kF12, true},
        HotkeyCase{"ctrl_required_right", 0x58, HOTKEY_CTRL, {kRCtrl}, kF12, true},
        HotkeyCase{"ctrl_required_generic", 0x58, HOTKEY_CTRL, {kCtrl}, kF12, true},
        HotkeyCase{"ctrl_shift_alt", 0x58, HOTKEY_CTRL | HOTKEY_SHIFT | HOTKEY_ALT, {kLCtrl, kRShift, kAltGeneric}, kF12,
                   true},
        HotkeyCase{"extra_shift_blocks", 0x58, HOTKEY_CTRL, {kLCtrl, kShift}, kF12, false},
        HotkeyCase{"extra_ctrl_blocks_plain", 0x58, 0, {kLCtrl}, kF12, false},
        HotkeyCase{"alt_instead_of_ctrl", 0x58, HOTKEY_CTRL, {kAlt}, kF12, false},
        HotkeyCase{"released_modifier_no_longer_held", 0x58, 0, {kLCtrl, Key(0xA2, 0x1D, true)}, kF12, true},
        HotkeyCase{"one_of_two_ctrls_released", 0x58, HOTKEY_CTRL, {kLCtrl, kRCtrl, Key(0xA3, 0x1D, true, true)}, kF12,
                   true},
        HotkeyCase{"marked_modifier_not_counted", 0x58, HOTKEY_CTRL, {Key(0xA2, 0x1D, false, false, 249)}, kF12, false},
        HotkeyCase{"extended_hotkey", 0xC7, 0, {}, Key(0x24, 0x47, false, true), true},
        HotkeyCase{"extended_hotkey_not_numpad", 0xC7, 0, {}, Key(0x67, 0x47, false, false), false},
        HotkeyCase{"plain_hotkey_not_extended_twin", 0x47, 0, {}, Key(0x24, 0x47, false, true), false},
        HotkeyCase{"release_alone_does_nothing", 0x58, 0, {}, Key(kF12Vk, kF12Scan, true), false},
        HotkeyCase{"marked_hotkey_241", 0x58, 0, {}, Key(kF12Vk, kF12Scan, false, false, 241), false},
        HotkeyCase{"marked_hotkey_249", 0x58, 0, {}, Key(kF12Vk, kF12Scan, false, false, 249), false},
        HotkeyCase{"other_extra_info_is_the_user", 0x58, 0, {}, Key(kF12Vk, kF12Scan, false, false, 7), true}),
    [](const ::testing::TestParamInfo<HotkeyCase>& info) { return std::string(info.param.name); });

TEST(HotkeyTest, SwitchParameterFollowsConnected) {
  HookKeyState state{};
  HookAction start = Decide(&state, Config(0, 0x58, 0x0C, 0), kF12);
  EXPECT_EQ(start.post, HOOK_POST_SWITCH);
  EXPECT_EQ(start.wParam, 0u);
  EXPECT_EQ(start.lParam, SWITCH_START);

  HookKeyState other{};
  HookAction end = Decide(&other, Config(1, 0x58, 0x0C, 0), kF12);
  EXPECT_EQ(end.post, HOOK_POST_SWITCH);
  EXPECT_EQ(end.wParam, 0u);
  EXPECT_EQ(end.lParam, SWITCH_END);
}

TEST(HotkeyTest, APendingStartMakesTheNextPressAnEndUntilTheNextSetSet) {
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0};
  HookKeyState state{};
  // (connected, pending) -> what the hotkey posts
  struct {
    unsigned char connected;
    bool pending;
    uint32_t posted;
  } cases[] = {{0, false, SWITCH_START}, {0, true, SWITCH_END}, {1, true, SWITCH_END}, {1, false, SWITCH_END}};
  for (const auto& c : cases) {
    uint32_t packed = PackHookConfig(c.connected, block);
    if (c.pending) packed |= START_PENDING_BIT;
    HookConfig config = UnpackHookConfig(packed);
    EXPECT_EQ(config.connected, c.connected);
    EXPECT_EQ(config.startPending, c.pending ? 1 : 0);
    EXPECT_EQ(Feed(&state, config, {kF12, Key(kF12Vk, kF12Scan, true)})[0].lParam, c.posted)
        << int(c.connected) << c.pending;
  }
  // A SetSet's word never carries it.
  EXPECT_EQ(PackHookConfig(0, block) & START_PENDING_BIT, 0u);
  EXPECT_EQ(PackHookConfig(1, block) & START_PENDING_BIT, 0u);
}

TEST(HotkeyTest, RepeatsAndReleaseAreSwallowedWithoutToggling) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, 0);
  HookKeyEvent up = Key(kF12Vk, kF12Scan, true);
  std::vector<HookAction> actions = Feed(&state, config, {kF12, kF12, kF12, up});
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0].post, HOOK_POST_SWITCH);
  for (const HookAction& action : actions) EXPECT_TRUE(action.swallow);
  for (size_t i = 1; i < actions.size(); ++i) EXPECT_EQ(actions[i].post, HOOK_POST_NONE);  // no MSG_KEY either

  // The next press toggles again.
  HookAction again = Decide(&state, config, kF12);
  EXPECT_TRUE(again.swallow);
  EXPECT_EQ(again.post, HOOK_POST_SWITCH);
}

TEST(HotkeyTest, ReleaseStaysSwallowedAfterSettingsChange) {
  // The settings dialog passes hotkey 0 for one call; a press already
  // swallowed still has its release swallowed.
  HookKeyState state{};
  EXPECT_TRUE(Decide(&state, Config(0, 0x58, 0x0C, 0), kF12).swallow);
  HookConfig noHotkey = Config(0, 0, 0x0C, 0);
  EXPECT_TRUE(Decide(&state, noHotkey, kF12).swallow);  // repeat
  EXPECT_TRUE(Decide(&state, noHotkey, Key(kF12Vk, kF12Scan, true)).swallow);
  // After that, F12 is an ordinary key.
  EXPECT_FALSE(Decide(&state, noHotkey, kF12).swallow);
}

TEST(HotkeyTest, ModifierReleasedWhileHotkeyHeldKeepsItSwallowed) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, HOTKEY_CTRL);
  std::vector<HookAction> actions =
      Feed(&state, config, {kLCtrl, kF12, Key(0xA2, 0x1D, true), kF12, Key(kF12Vk, kF12Scan, true)});
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_FALSE(actions[0].swallow);
  EXPECT_EQ(actions[0].post, HOOK_POST_KEY);  // the modifier is mirrored
  EXPECT_EQ(actions[1].post, HOOK_POST_SWITCH);
  EXPECT_FALSE(actions[2].swallow);
  EXPECT_EQ(actions[2].post, HOOK_POST_KEY);
  EXPECT_TRUE(actions[3].swallow);
  EXPECT_TRUE(actions[4].swallow);
  EXPECT_EQ(actions[4].post, HOOK_POST_NONE);
}

TEST(HotkeyTest, UnmatchedPressPassesWithItsRelease) {
  // F12 pressed with the wrong modifiers is an ordinary key, press and release.
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x04, HOTKEY_CTRL);
  HookAction down = Decide(&state, config, kF12);
  HookAction up = Decide(&state, config, Key(kF12Vk, kF12Scan, true));
  EXPECT_FALSE(down.swallow);
  EXPECT_FALSE(up.swallow);
  EXPECT_EQ(down.post, HOOK_POST_KEY);
  EXPECT_EQ(up.post, HOOK_POST_KEY);
}

TEST(HotkeyTest, HotkeyOnAModifierKeyDoesNotCountAsHeld) {
  // Right Ctrl (scan 0x1D extended, code 0x9D) as the hotkey: it is swallowed,
  // so it must not make a later Ctrl-less press look like Ctrl is held.
  HookKeyState state{};
  HookConfig config = Config(0, 0x9D, 0x0C, 0);
  HookAction down = Decide(&state, config, kRCtrl);
  EXPECT_EQ(down.post, HOOK_POST_SWITCH);
  EXPECT_EQ(HeldModifiers(state), 0);
  EXPECT_TRUE(Decide(&state, config, Key(0xA3, 0x1D, true, true)).swallow);
  EXPECT_EQ(HeldModifiers(state), 0);
}

// The system's key state as a fake: the keys listed are down.
std::vector<uint32_t> systemDown;
int systemQueries = 0;
bool FakeKeyDown(uint32_t vk) {
  ++systemQueries;
  for (uint32_t down : systemDown) {
    if (down == vk) return true;
  }
  return false;
}

TEST(HotkeyTest, ReleaseMissedByTheHookDoesNotBlockTheHotkeyForEver) {
  // Ctrl and Alt went down, their releases happened on the secure desktop.
  HookKeyState state{};
  HookConfig config = Config(0, 0x58, 0x0C, 0);
  Feed(&state, config, {kLCtrl, kAlt});
  ASSERT_EQ(HeldModifiers(state), HOTKEY_CTRL | HOTKEY_ALT);
  systemDown = {};
  systemQueries = 0;
  HookAction action = DecideKeyboard(&state, config, kF12, FakeKeyDown);
  EXPECT_EQ(action.post, HOOK_POST_SWITCH);
  EXPECT_TRUE(action.swallow);
  EXPECT_EQ(HeldModifiers(state), 0);
  EXPECT_GT(systemQueries, 0);
}

TEST(HotkeyTest, SystemStateOnlyDropsModifiersNeverAddsThem) {
  HookKeyState state{};
  HookConfig ctrlF12 = Config(0, 0x58, 0x0C, HOTKEY_CTRL);
  // The system says left Ctrl is down, but the hook saw no press: still no hotkey.
  systemDown = {0xA2, 0x11};
  EXPECT_EQ(DecideKeyboard(&state, ctrlF12, kF12, FakeKeyDown).post, HOOK_POST_NONE);
  DecideKeyboard(&state, ctrlF12, Key(kF12Vk, kF12Scan, true), FakeKeyDown);

  // Held for real, and an extra Shift whose release was missed: Shift goes,
  // Ctrl stays, so Ctrl+F12 triggers.
  Feed(&state, ctrlF12, {kLCtrl, kShift});
  systemDown = {0xA2, 0x11};
  EXPECT_EQ(DecideKeyboard(&state, ctrlF12, kF12, FakeKeyDown).post, HOOK_POST_SWITCH);
  EXPECT_EQ(HeldModifiers(state), HOTKEY_CTRL);
}

TEST(HotkeyTest, OnlyAHotkeyPressAsksTheSystem) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, HOTKEY_CTRL);
  systemDown = {0xA2};
  systemQueries = 0;
  std::vector<HookKeyEvent> typing = {kShift, Key(0x41, 0x1E, false), Key(0x41, 0x1E, true),
                                       Key(0x10, 0x2A, true), kLCtrl};
  for (const HookKeyEvent& event : typing) DecideKeyboard(&state, config, event, FakeKeyDown);
  EXPECT_EQ(systemQueries, 0);
  // Whether its key is down already (its modifiers are right): once.
  EXPECT_EQ(DecideKeyboard(&state, config, kF12, FakeKeyDown).post, HOOK_POST_SWITCH);
  EXPECT_EQ(systemQueries, 1);
}

TEST(HotkeyTest, AHotkeyHeldSinceBeforeTheResetRepeatsAsAnOrdinaryKey) {
  // F12 went down while the library was out: its repeats and its release
  // reach this PC, and its next press is the hotkey again.
  HookKeyState state{};
  HookConfig config = Config(0, 0x58, 0x0C, 0);
  systemDown = {kF12Vk};
  ResetHookKeyState(&state, FakeKeyDown);
  for (int repeat = 0; repeat < 2; ++repeat) {
    HookAction action = DecideKeyboard(&state, config, kF12, FakeKeyDown);
    EXPECT_EQ(action.post, HOOK_POST_NONE);
    EXPECT_FALSE(action.swallow);
  }
  systemDown = {};
  EXPECT_FALSE(DecideKeyboard(&state, config, Key(kF12Vk, kF12Scan, true), FakeKeyDown).swallow);
  EXPECT_EQ(DecideKeyboard(&state, config, kF12, FakeKeyDown).post, HOOK_POST_SWITCH);
}

struct ResetCase {
  const char* name;
  std::vector<uint32_t> systemHolds;  // at the reset and after it
  unsigned char modifiers;            // the hotkey's
  std::vector<HookKeyEvent> after;    // events between the reset and F12
  bool triggers;
};

class HookResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(HookResetTest, ModifiersHeldAtTheResetCountAsHeld) {
  const ResetCase& c = GetParam();
  HookConfig config = Config(0, 0x58, 0x0C, c.modifiers);
  HookKeyState state{};
  Feed(&state, config, {Key(0x41, 0x1E, false)});  // a key the reset forgets
  systemDown = c.systemHolds;
  ResetHookKeyState(&state, FakeKeyDown);
  EXPECT_EQ(Decide(&state, config, Key(0x41, 0x1E, false)).lParam & KEY_PARAM_REPEAT, 0u);
  for (const HookKeyEvent& event : c.after) {
    if (event.released) systemDown.erase(std::remove(systemDown.begin(), systemDown.end(), event.vk), systemDown.end());
    DecideKeyboard(&state, config, event, FakeKeyDown);
  }
  EXPECT_EQ(DecideKeyboard(&state, config, kF12, FakeKeyDown).post == HOOK_POST_SWITCH, c.triggers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookResetTest,
    ::testing::Values(
        ResetCase{"nothing_held", {}, 0, {}, true},
        ResetCase{"shift_held_blocks_the_plain_hotkey", {0xA0, 0x10}, 0, {}, false},
        ResetCase{"right_shift_too", {0xA1, 0x10}, 0, {}, false},
        ResetCase{"shift_released_after_it", {0xA0, 0x10}, 0, {Key(0xA0, 0x2A, true)}, true},
        ResetCase{"ctrl_held_makes_ctrl_f12", {0xA2, 0x11}, HOTKEY_CTRL, {}, true},
        ResetCase{"right_alt_held_makes_alt_f12", {0xA5, 0x12}, HOTKEY_ALT, {}, true},
        ResetCase{"one_of_two_ctrls_released", {0xA2, 0xA3, 0x11}, HOTKEY_CTRL, {Key(0xA3, 0x1D, true, true)}, true},
        ResetCase{"a_generic_release_lets_go_of_both_sides", {0xA2, 0xA3, 0x11}, 0, {Key(0x11, 0x1D, true)}, true},
        ResetCase{"a_generic_shift_release_leaves_ctrl", {0xA0, 0xA2}, HOTKEY_CTRL, {Key(0x10, 0x2A, true)}, true},
        ResetCase{"only_what_the_system_holds", {0xA2}, HOTKEY_CTRL | HOTKEY_SHIFT, {}, false}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

TEST(HookResetTest, AShiftHeldSinceBeforeTheResetMakesCapsLockShiftCapsLock) {
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0};
  uint32_t word = SetSetConfig(SetSetConfig(0, 0, block), 1, block);
  HookKeyState state{};
  Decide(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false));
  systemDown = {0xA0, 0x10};
  ResetHookKeyState(&state, FakeKeyDown);
  EXPECT_EQ(state.seenConnection, UnpackHookConfig(word).connection);
  HookAction caps = Decide(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false));
  EXPECT_EQ(caps.lParam, 0x023A0001u);  // a press, with Shift
}

TEST(HookResetTest, ALockKeyHeldSinceBeforeTheResetDoesNotRepeatThere) {
  // Held through a lock: after the keys are forgotten its repeat is no press,
  // which the remote PCs, never having seen it go down, would take as a toggle.
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0};
  uint32_t word = SetSetConfig(0, 0, block);
  HookKeyState state{};
  systemDown = {0x14};
  DecideKeyboard(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false), FakeKeyDown);
  ResetHookKeyState(&state, FakeKeyDown);
  word = SetSetConfig(word, 1, block);
  EXPECT_EQ(DecideKeyboard(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false), FakeKeyDown).post, HOOK_POST_NONE);
  systemDown = {};
  EXPECT_EQ(DecideKeyboard(&state, UnpackHookConfig(word), Key(0x14, 0x3A, true), FakeKeyDown).post, HOOK_POST_KEY);
  EXPECT_EQ(DecideKeyboard(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false), FakeKeyDown).lParam, 0x003A0001u);
}

TEST(PressDecisionTest, TheCapsLockPositionFollowsTheSystemsShiftAndCodes) {
  HookConfig config = Config(1, 0x58, 0x0C, 0);
  // Shift released where the hook did not see it: the Japanese layout's 英数
  // that comes then is no Shift+CapsLock.
  HookKeyState state{};
  systemDown = {0xA0};
  DecideKeyboard(&state, config, Key(0xA0, 0x2A, false), FakeKeyDown);
  systemDown = {};
  EXPECT_EQ(DecideKeyboard(&state, config, Key(0xF0, 0x3A, false), FakeKeyDown).lParam, 0x003A0001u);
  EXPECT_EQ(HeldModifiers(state), 0);

  // Pressed with Shift as CapsLock, Shift let go, repeating as 英数 and then
  // with Shift as CapsLock again: the system keeps the two codes apart, and
  // so does the record, so the CapsLock repeat still carries its press's Shift.
  HookKeyState japanese{};
  systemDown = {0xA0};
  DecideKeyboard(&japanese, config, Key(0xA0, 0x2A, false), FakeKeyDown);
  EXPECT_EQ(DecideKeyboard(&japanese, config, Key(0x14, 0x3A, false), FakeKeyDown).lParam, 0x023A0001u);
  systemDown = {0x14};
  DecideKeyboard(&japanese, config, Key(0xA0, 0x2A, true), FakeKeyDown);
  EXPECT_EQ(DecideKeyboard(&japanese, config, Key(0xF0, 0x3A, false), FakeKeyDown).lParam, 0x003A0001u);
  systemDown = {0x14, 0xF0, 0xA0};
  DecideKeyboard(&japanese, config, Key(0xA0, 0x2A, false), FakeKeyDown);
  EXPECT_EQ(DecideKeyboard(&japanese, config, Key(0x14, 0x3A, false), FakeKeyDown).lParam, 0x423A0001u);
}

struct MirrorCase {
  const char* name;
  unsigned char connected;
  unsigned char select;
  uint64_t extra;
  bool postsKey;
  bool postsMouse;
};

class MirrorTest : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorTest, PostsOnlyWhileConnectedWithItsSelectBitAndUnmarked) {
  const MirrorCase& c = GetParam();
  HookKeyState state{};
  HookConfig config = Config(c.connected, 0x58, c.select, 0);
  HookAction key = Decide(&state, config, Key(0x41, 0x1E, false, false, c.extra));
  HookAction mouse = DecideMouse(config, Mouse(0x200, 10, 20, 0, c.extra));
  EXPECT_FALSE(key.swallow);  // local input always reaches the local PC too
  EXPECT_FALSE(mouse.swallow);
  EXPECT_EQ(key.post, c.postsKey ? HOOK_POST_KEY : HOOK_POST_NONE);
  EXPECT_EQ(mouse.post, c.postsMouse ? HOOK_POST_MOUSE : HOOK_POST_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorTest,
    ::testing::Values(MirrorCase{"not_connected", 0, 0x0C, 0, false, false},
                      MirrorCase{"both", 1, 0x0C, 0, true, true},
                      MirrorCase{"keyboard_only", 1, 0x04, 0, true, false},
                      MirrorCase{"mouse_only", 1, 0x08, 0, false, true},
                      MirrorCase{"neither", 1, 0xF3, 0, false, false},
                      MirrorCase{"all_bits", 1, 0xFF, 0, true, true},
                      MirrorCase{"older_velkans_mark_241", 1, 0x0C, 241, false, false},
                      MirrorCase{"remote_injected_249", 1, 0x0C, 249, false, false},
                      MirrorCase{"other_injected_is_the_user", 1, 0x0C, 1, true, true}),
    [](const ::testing::TestParamInfo<MirrorCase>& info) { return std::string(info.param.name); });

TEST(PressDecisionTest, CapsLockCarriesTheShiftOfItsPressToItsRepeatsAndRelease) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, 0);
  const HookKeyEvent shiftDown = Key(0xA0, 0x2A, false);
  const HookKeyEvent shiftUp = Key(0xA0, 0x2A, true);
  const HookKeyEvent capsDown = Key(0x14, 0x3A, false);
  const HookKeyEvent capsUp = Key(0x14, 0x3A, true);
  // (event, lParam posted); every event passes on to this PC.
  const struct {
    HookKeyEvent event;
    uint32_t lParam;
  } steps[] = {
      // Shift comes in the middle of a plain press: the press stays plain.
      {capsDown, 0x003A0001u},
      {shiftDown, 0x002A0001u},
      {capsUp, 0xC03A0001u},
      // With Shift at the press: its repeat and release carry it, Shift gone or not.
      {capsDown, 0x023A0001u},
      {shiftUp, 0xC02A0001u},
      {capsDown, 0x423A0001u},
      {capsUp, 0xC23A0001u},
      // The next press without Shift is plain again.
      {capsDown, 0x003A0001u},
      {capsDown, 0x403A0001u},
      {capsUp, 0xC03A0001u},
      // The Japanese layout's code for that key decides alike.
      {shiftDown, 0x002A0001u},
      {Key(0xF0, 0x3A, false), 0x023A0001u},
  };
  for (const auto& step : steps) {
    HookAction action = Decide(&state, config, step.event);
    EXPECT_FALSE(action.swallow);
    EXPECT_EQ(action.post, HOOK_POST_KEY);
    EXPECT_EQ(action.lParam, step.lParam) << std::hex << step.event.vk << " " << step.event.released;
  }
  EXPECT_EQ(KEY_PARAM_CAPS_WITH_SHIFT, 1u << 25);
  EXPECT_EQ(KEY_PARAM_REPEAT, 1u << 30);
}

TEST(PressDecisionTest, EveryKeyButTheHotkeyPassesOnAndRepeatsCarryThePreviousState) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, 0);
  // NumLock, ScrollLock and Shift+CapsLock toggle this PC from the user's own press.
  const std::vector<HookKeyEvent> events = {
      Key(0xA0, 0x2A, false),       Key(0x14, 0x3A, false), Key(0x14, 0x3A, true),
      Key(0x90, 0x45, false, true), Key(0x90, 0x45, false, true), Key(0x90, 0x45, true, true),
      Key(0x91, 0x46, false),       Key(0x91, 0x46, true),  Key(0xA0, 0x2A, false)};
  std::vector<HookAction> actions = Feed(&state, config, events);
  for (const HookAction& action : actions) {
    EXPECT_FALSE(action.swallow);
    EXPECT_EQ(action.post, HOOK_POST_KEY);
  }
  EXPECT_EQ(actions[3].lParam, 0x01450001u);
  EXPECT_EQ(actions[4].lParam, 0x41450001u);  // NumLock repeats
  EXPECT_EQ(actions[8].lParam, 0x402A0001u);  // Shift repeats

  // A key injected without a scan code is told apart by its virtual key.
  HookKeyState injected{};
  Decide(&injected, config, Key(0x41, 0, false));
  EXPECT_EQ(Decide(&injected, config, Key(0x42, 0, false)).lParam, 0x00000001u);
  EXPECT_EQ(Decide(&injected, config, Key(0x41, 0, false)).lParam, 0x40000001u);
}

TEST(PressDecisionTest, AKeyDownThatIsNotThePressDoesNotBecomeTheHotkey) {
  // F12 pressed with Shift is no hotkey; once Shift is up its repeats still are not.
  HookKeyState state{};
  HookConfig config = Config(0, 0x58, 0x0C, 0);
  Decide(&state, config, Key(0xA0, 0x2A, false));
  std::vector<HookAction> actions =
      Feed(&state, config, {Key(kF12Vk, kF12Scan, false), Key(0xA0, 0x2A, true), Key(kF12Vk, kF12Scan, false),
                            Key(kF12Vk, kF12Scan, true), Key(kF12Vk, kF12Scan, false)});
  EXPECT_EQ(actions[2].post, HOOK_POST_NONE);
  EXPECT_FALSE(actions[2].swallow);
  EXPECT_FALSE(actions[3].swallow);  // its release reaches this PC
  EXPECT_EQ(actions[4].post, HOOK_POST_SWITCH);  // the next press is the hotkey

  // A release the hook never saw: the system, asked, says the key is up, so
  // the next key-down is a press again.
  HookKeyState missed{};
  static bool systemDown[256];
  auto system = [](uint32_t vk) { return systemDown[vk & 0xFF]; };
  systemDown[0xA0] = systemDown[kF12Vk] = true;
  DecideKeyboard(&missed, config, Key(0xA0, 0x2A, false), system);
  EXPECT_EQ(DecideKeyboard(&missed, config, Key(kF12Vk, kF12Scan, false), system).post, HOOK_POST_NONE);
  systemDown[0xA0] = false;
  DecideKeyboard(&missed, config, Key(0xA0, 0x2A, true), system);
  EXPECT_EQ(DecideKeyboard(&missed, config, Key(kF12Vk, kF12Scan, false), system).post, HOOK_POST_NONE);
  systemDown[kF12Vk] = false;
  EXPECT_EQ(DecideKeyboard(&missed, config, Key(kF12Vk, kF12Scan, false), system).post, HOOK_POST_SWITCH);
}

TEST(PressDecisionTest, ALockKeyHeldSinceBeforeTheConnectionDoesNotRepeatThere) {
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0};
  uint32_t word = SetSetConfig(0, 0, block);
  HookKeyState state{};
  // Pressed before the connection: lined up by the handshake, not repeated.
  Decide(&state, UnpackHookConfig(word), Key(0x90, 0x45, false, true));
  Decide(&state, UnpackHookConfig(word), Key(0x41, 0x1E, false));
  word = SetSetConfig(word, 1, block);
  HookConfig first = UnpackHookConfig(word);
  EXPECT_EQ(Decide(&state, first, Key(0x90, 0x45, false, true)).post, HOOK_POST_NONE);
  EXPECT_EQ(Decide(&state, first, Key(0x90, 0x45, true, true)).post, HOOK_POST_KEY);
  // An ordinary key repeats there as before.
  EXPECT_EQ(Decide(&state, first, Key(0x41, 0x1E, false)).lParam, 0x401E0001u);

  // Pressed in one connection and held into the next: not repeated there either.
  EXPECT_EQ(Decide(&state, first, Key(0x14, 0x3A, false)).post, HOOK_POST_KEY);
  EXPECT_EQ(Decide(&state, first, Key(0x14, 0x3A, false)).post, HOOK_POST_KEY);
  word = SetSetConfig(word, 0, nullptr);
  word = SetSetConfig(word, 1, nullptr);
  EXPECT_NE(UnpackHookConfig(word).connection, first.connection);
  EXPECT_EQ(Decide(&state, UnpackHookConfig(word), Key(0x14, 0x3A, false)).post, HOOK_POST_NONE);
}

TEST(HookConfigTest, SetSetMovesTheConnectionCountOnlyWhenAConnectionBegins) {
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0x02};
  uint32_t word = SetSetConfig(0, 0, block);
  EXPECT_EQ(UnpackHookConfig(word).connection, 0);
  word = SetSetConfig(word | START_PENDING_BIT, 1, block);
  HookConfig config = UnpackHookConfig(word);
  EXPECT_EQ(config.connection, 1);
  EXPECT_EQ(config.startPending, 0);
  EXPECT_EQ(config.modifiers, HOTKEY_SHIFT);
  // Without a block only the flag changes; a second 1 is no new connection.
  word = SetSetConfig(word, 1, nullptr);
  EXPECT_EQ(UnpackHookConfig(word).connection, 1);
  EXPECT_EQ(UnpackHookConfig(word).hotkey, 0x58);
  for (int n = 0; n < 16; ++n) word = SetSetConfig(SetSetConfig(word, 0, block), 1, block);
  EXPECT_EQ(UnpackHookConfig(word).connection, 1);  // modulo 16
  EXPECT_EQ(UnpackHookConfig(word).select, 0x0C);
}

// The hook thread's mark of a start, as its keyboard procedure makes it,
// between SetSet's read of the word and its exchange.
int hookMarksLeft = 0;
void HookThreadMarksAStart(std::atomic<uint32_t>* word) {
  if (hookMarksLeft == 0) return;
  --hookMarksLeft;
  word->fetch_or(START_PENDING_BIT);
}

TEST(HookConfigTest, SetSetAnswersTheStartsMarkedBeforeItNotOneMarkedDuringIt) {
  unsigned char block[5] = {0x58, 0x0C, 3, 16, 0};
  const uint32_t idle = SetSetConfig(0, 0, block);
  const struct {
    const char* name;
    uint32_t before;  // the word when SetSet comes
    int marks;        // starts the hook thread marks between read and exchange
    unsigned char connected;
    bool pending;     // a start pending afterwards
  } cases[] = {
      {"a start marked before SetSet is answered", idle | START_PENDING_BIT, 0, 0, false},
      {"nothing marked: nothing pending", idle, 0, 0, false},
      {"a start marked during SetSet stays pending", idle, 1, 0, true},
      {"also when SetSet reports the connection", idle, 1, 1, true},
      {"an answered start, no new one", idle | START_PENDING_BIT, 1, 1, false},
  };
  for (const auto& c : cases) {
    std::atomic<uint32_t> word{c.before};
    hookMarksLeft = c.marks;
    const uint32_t published = PublishSetSetConfig(&word, c.connected, block, HookThreadMarksAStart);
    EXPECT_EQ(published, word.load()) << c.name;
    HookConfig config = UnpackHookConfig(word.load());
    EXPECT_EQ(config.startPending, c.pending ? 1 : 0) << c.name;
    EXPECT_EQ(config.connected, c.connected) << c.name;
    EXPECT_EQ(config.hotkey, 0x58) << c.name;
    // The connection count moves once, whatever came in between.
    EXPECT_EQ(config.connection, c.connected) << c.name;
  }
  // While it stays pending the hotkey ends the attempt instead of starting another.
  std::atomic<uint32_t> word{idle};
  hookMarksLeft = 1;
  PublishSetSetConfig(&word, 0, block, HookThreadMarksAStart);
  HookKeyState state{};
  EXPECT_EQ(Decide(&state, UnpackHookConfig(word.load()), kF12).lParam, SWITCH_END);
}

TEST(KeyMessageTest, CarriesVkScanExtendedAndReleased) {
  HookKeyState state{};
  HookConfig config = Config(1, 0x58, 0x0C, 0);
  HookAction down = Decide(&state, config, Key(0x41, 0x1E, false));
  EXPECT_EQ(down.wParam, 0x41u);
  EXPECT_EQ(down.lParam, 0x001E0001u);
  HookAction up = Decide(&state, config, Key(0x41, 0x1E, true));
  EXPECT_EQ(up.lParam, 0xC01E0001u);
  HookAction right = Decide(&state, config, Key(0x27, 0x4D, true, true));
  EXPECT_EQ(right.wParam, 0x27u);
  EXPECT_EQ(right.lParam, 0xC14D0001u);
  EXPECT_EQ(right.lParam >> 16 & 0xFF, 0x4Du);  // the bits Velkan reads
  EXPECT_EQ(right.lParam >> 24 & 1, 1u);
  EXPECT_EQ(right.lParam >> 31 & 1, 1u);
  // A scan code beyond a byte keeps only its low byte in bits 16-23.
  EXPECT_EQ(KeyMessageParam(0x1E1, 0, false), 0x00E10001u);
}

struct MouseCase {
  const char* name;
  HookMouseEvent event;
  uint32_t lParam;
};

class MouseMessageTest : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseMessageTest, BuildsXAndYOrTheWheelDelta) {
  const MouseCase& c = GetParam();
  HookAction action = DecideMouse(Config(1, 0x58, 0x08, 0), c.event);
  EXPECT_EQ(action.post, HOOK_POST_MOUSE);
  EXPECT_EQ(action.wParam, c.event.message);
  EXPECT_EQ(action.lParam, c.lParam);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MouseMessageTest,
    ::testing::Values(MouseCase{"move", Mouse(0x200, 640, 512), 0x02000280u},
                      MouseCase{"left_down", Mouse(0x201, 1, 2), 0x00020001u},
                      MouseCase{"right_up", Mouse(0x205, 1279, 1023), 0x03FF04FFu},
                      MouseCase{"left_of_primary", Mouse(0x200, -5, 3), 0x0003FFFBu},
                      MouseCase{"wheel_down", Mouse(0x20A, 640, 512, 0xFF880000u), 0xFF880280u},
                      MouseCase{"wheel_up", Mouse(0x20A, 7, 512, 0x00780000u), 0x00780007u},
                      MouseCase{"hwheel", Mouse(0x20E, 7, 9, 0x00780000u), 0x00780007u},
                      MouseCase{"xbutton", Mouse(0x20B, 3, 4, 0x00010000u), 0x00040003u}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

TEST(MouseMessageTest, IgnoresMessagesOutsideTheMouseRange) {
  HookConfig config = Config(1, 0x58, 0x08, 0);
  EXPECT_EQ(DecideMouse(config, Mouse(0x1FF, 0, 0)).post, HOOK_POST_NONE);
  EXPECT_EQ(DecideMouse(config, Mouse(0x210, 0, 0)).post, HOOK_POST_NONE);
  EXPECT_EQ(DecideMouse(config, Mouse(0x20F, 0, 0)).post, HOOK_POST_MOUSE);
}

}  // namespace
