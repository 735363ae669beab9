// The hook library's decisions, free of system calls so that the hook
// procedures stay short and the rules can be tested natively.
#include "hook_rules.h"

#include "input_marks.h"

namespace {

// Ctrl, Shift and Alt arrive as the generic code (0x11, 0x10, 0x12, as
// injected) or as the left/right codes (0xA2/0xA3, 0xA0/0xA1, 0xA4/0xA5).
// Each key has its own bit, so releasing one Ctrl leaves the other held.
constexpr uint16_t CTRL_KEYS = 0x007;
constexpr uint16_t SHIFT_KEYS = 0x038;
constexpr uint16_t ALT_KEYS = 0x1C0;
constexpr uint16_t GENERIC_KEYS = 0x049;

// The modifier keys of the kind of `bit`.
uint16_t ModifierKind(uint16_t bit) {
  if (bit & CTRL_KEYS) return CTRL_KEYS;
  if (bit & SHIFT_KEYS) return SHIFT_KEYS;
  if (bit & ALT_KEYS) return ALT_KEYS;
  return 0;
}

uint16_t ModifierKeyBit(uint32_t vk) {
  switch (vk) {
    case 0x11: return 0x001;
    case 0xA2: return 0x002;
    case 0xA3: return 0x004;
    case 0x10: return 0x008;
    case 0xA0: return 0x010;
    case 0xA1: return 0x020;
    case 0x12: return 0x040;
    case 0xA4: return 0x080;
    case 0xA5: return 0x100;
    default: return 0;
  }
}

// The lock keys older builds of Velkan echoed here, and what a VelkanR on this
// PC injects.
bool IsIgnoredMark(uint64_t extraInfo) { return extraInfo == LOCAL_ECHO_MARK || extraInfo == INJECTED_MARK; }

// On a Japanese layout the key at the CapsLock position comes as 英数 (0xF0),
// or with Shift as CapsLock (0x14), also between one press and its release.
// The system keeps the two codes apart, a key-down of the one it holds up
// toggling as a press, so the record does too.
constexpr uint32_t VK_EISU = 0xF0;

int KeyRecordSlot(const HookKeyEvent& event) {
  if ((event.scan & 0xFF) != 0 && !(event.scan == CAPS_LOCK_SCAN && event.vk == VK_EISU)) {
    return HotkeyCode(event.scan, event.extended);
  }
  return 256 + static_cast<int>(event.vk & 0xFF);
}

// The keys whose key-down toggles: CapsLock (also as the key at its place),
// NumLock and ScrollLock.
bool IsLockKey(const HookKeyEvent& event) {
  return event.vk == 0x14 || event.vk == 0x90 || event.vk == 0x91 || event.scan == CAPS_LOCK_SCAN;
}

HookAction PassOn() { return HookAction{false, HOOK_POST_NONE, 0, 0}; }

constexpr uint32_t MODIFIER_KEY_CODES[] = {0x11, 0xA2, 0xA3, 0x10, 0xA0, 0xA1, 0x12, 0xA4, 0xA5};

void ForgetReleasedModifiers(HookKeyState* state, KeyDownQuery keyDown) {
  for (uint32_t vk : MODIFIER_KEY_CODES) {
    uint16_t bit = ModifierKeyBit(vk);
    if ((state->heldModifierKeys & bit) && !keyDown(vk)) {
      state->heldModifierKeys = static_cast<uint16_t>(state->heldModifierKeys & ~bit);
    }
  }
}

// The codes the system tells left and right by.
constexpr uint32_t SIDED_MODIFIER_CODES[] = {0xA2, 0xA3, 0xA0, 0xA1, 0xA4, 0xA5};

}  // namespace

void ResetHookKeyState(HookKeyState* state, KeyDownQuery keyDown) {
  const unsigned char seen = state->seenConnection;
  *state = HookKeyState{};
  state->seenConnection = seen;
  for (uint32_t vk : SIDED_MODIFIER_CODES) {
    if (keyDown(vk)) state->learnedModifierKeys = static_cast<uint16_t>(state->learnedModifierKeys | ModifierKeyBit(vk));
  }
  state->heldModifierKeys = state->learnedModifierKeys;
}

uint32_t PackHookConfig(unsigned char connected, const unsigned char* settings) {
  uint32_t hotkey = settings[HOOK_BYTE_HOTKEY];
  uint32_t select = settings[HOOK_BYTE_SELECT];
  uint32_t modifiers = settings[HOOK_BYTE_MODIFIERS] & HOTKEY_BITS;
  return (connected != 0 ? 1u : 0u) | hotkey << 8 | select << 16 | modifiers << 24;
}

uint32_t SetSetConfig(uint32_t current, unsigned char connected, const unsigned char* settings) {
  uint32_t count = current & CONNECTION_MASK;
  if (connected != 0 && (current & 0x01) == 0) count = (count + (1u << CONNECTION_SHIFT)) & CONNECTION_MASK;
  uint32_t packed = settings == nullptr ? (current & ~0xFFu & ~CONNECTION_MASK) | (connected != 0 ? 1u : 0u)
                                        : PackHookConfig(connected, settings);
  return packed | count;
}

uint32_t PublishSetSetConfig(std::atomic<uint32_t>* word, unsigned char connected, const unsigned char* settings,
                             void (*beforeExchange)(std::atomic<uint32_t>* word)) {
  const uint32_t answered = word->load(std::memory_order_acquire);
  uint32_t current = answered;
  for (;;) {
    if (beforeExchange != nullptr) beforeExchange(word);
    const uint32_t newerStart = current & ~answered & START_PENDING_BIT;
    const uint32_t next = SetSetConfig(current, connected, settings) | newerStart;
    if (word->compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire)) return next;
  }
}

HookConfig UnpackHookConfig(uint32_t packed) {
  HookConfig config;
  config.connected = static_cast<unsigned char>(packed & 0x01);
  config.startPending = static_cast<unsigned char>((packed & START_PENDING_BIT) != 0 ? 1 : 0);
  config.hotkey = static_cast<unsigned char>(packed >> 8 & 0xFF);
  config.select = static_cast<unsigned char>(packed >> 16 & 0xFF);
  config.modifiers = static_cast<unsigned char>(packed >> 24 & HOTKEY_BITS);
  config.connection = static_cast<unsigned char>(packed >> CONNECTION_SHIFT & 0x0F);
  return config;
}

unsigned char HeldModifiers(const HookKeyState& state) {
  unsigned char held = 0;
  if (state.heldModifierKeys & CTRL_KEYS) held |= HOTKEY_CTRL;
  if (state.heldModifierKeys & SHIFT_KEYS) held |= HOTKEY_SHIFT;
  if (state.heldModifierKeys & ALT_KEYS) held |= HOTKEY_ALT;
  return held;
}

HookAction DecideKeyboard(HookKeyState* state, const HookConfig& config, const HookKeyEvent& event,
                          KeyDownQuery keyDown) {
  // The echo mark of older Velkan builds and a local VelkanR's injection are
  // not the user's typing: they neither trigger, nor count as held, nor mirror.
  if (IsIgnoredMark(event.extraInfo)) return PassOn();

  // A new connection has seen no press yet.
  if (config.connection != state->seenConnection) {
    for (uint8_t& key : state->keys) key = static_cast<uint8_t>(key & ~KEY_RECORD_POSTED);
    state->seenConnection = config.connection;
  }

  unsigned char code = HotkeyCode(event.scan, event.extended);

  // A swallowed press swallows its repeats and its release too, whatever the
  // settings say by then, so no half of the hotkey leaks anywhere. Repeats do
  // not toggle again.
  if (state->hotkeyHeld && code == state->heldHotkeyCode) {
    if (event.released) state->hotkeyHeld = false;
    return HookAction{true, HOOK_POST_NONE, 0, 0};
  }

  uint8_t& record = state->keys[KeyRecordSlot(event)];
  if (!event.released && (record & KEY_RECORD_DOWN) && keyDown != nullptr && !keyDown(event.vk)) {
    record = 0;  // its release went where the hook could not see it
  }
  bool repeat = !event.released && (record & KEY_RECORD_DOWN);
  // A key-down the record has up, of a key the system holds already, repeats
  // a press made before the record's reset (the hooks' install, forgotten
  // keys). For the hotkey that decides whether it is swallowed, release and
  // all; for a lock key whether its repeat toggles the remote PCs.
  if (!event.released && !repeat && keyDown != nullptr &&
      (IsLockKey(event) || (config.hotkey != 0 && code == config.hotkey)) && keyDown(event.vk)) {
    record = KEY_RECORD_DOWN;
    repeat = true;
  }

  // The hotkey needs exactly its modifiers, as a registered hotkey does:
  // Ctrl+Shift+F12 is not Ctrl+F12. A key already down that was not the
  // hotkey at its press does not become one by repeating.
  bool hotkeyPress = !event.released && !repeat && config.hotkey != 0 && code == config.hotkey;
  if (hotkeyPress && HeldModifiers(*state) != config.modifiers && keyDown != nullptr) {
    ForgetReleasedModifiers(state, keyDown);
  }
  if (hotkeyPress && HeldModifiers(*state) == config.modifiers) {
    state->hotkeyHeld = true;
    state->heldHotkeyCode = code;
    return HookAction{true, HOOK_POST_SWITCH, 0, HotkeySwitchRequest(config.connected == 1, config.startPending == 1)};
  }

  uint16_t bit = ModifierKeyBit(event.vk);
  if (event.released) {
    uint16_t gone = bit;
    if (bit & GENERIC_KEYS) gone = static_cast<uint16_t>(gone | (state->learnedModifierKeys & ModifierKind(bit)));
    state->heldModifierKeys = static_cast<uint16_t>(state->heldModifierKeys & ~gone);
    state->learnedModifierKeys = static_cast<uint16_t>(state->learnedModifierKeys & ~gone);
  } else {
    state->heldModifierKeys = static_cast<uint16_t>(state->heldModifierKeys | bit);
  }

  bool mirrored = config.connected == 1 && (config.select & SELECT_KEYBOARD);
  // The press decides; its repeats and its release follow, whatever Shift
  // does in between.
  if (!event.released && !repeat) {
    record = KEY_RECORD_DOWN;
    // A Shift released unseen must not make the press Shift+CapsLock: on a
    // Japanese layout the system then gives 英数, which toggles nothing.
    if (event.scan == CAPS_LOCK_SCAN && (HeldModifiers(*state) & HOTKEY_SHIFT) && keyDown != nullptr) {
      ForgetReleasedModifiers(state, keyDown);
    }
    if (event.scan == CAPS_LOCK_SCAN && (HeldModifiers(*state) & HOTKEY_SHIFT)) {
      record |= KEY_RECORD_CAPS_WITH_SHIFT;
    }
    if (mirrored) record |= KEY_RECORD_POSTED;
  }
  uint8_t decided = record;
  if (event.released) record = 0;
  if (!mirrored) return PassOn();

  // A lock key pressed while this connection was not mirroring was lined up
  // by the handshake, or stays with this PC: its repeats would toggle the
  // remote PCs, which never saw it go down.
  if (repeat && !(decided & KEY_RECORD_POSTED) && IsLockKey(event)) return PassOn();

  uint32_t flags = 0;
  if (event.extended) flags |= KEY_PARAM_EXTENDED;
  if (repeat) flags |= KEY_PARAM_REPEAT;
  if (decided & KEY_RECORD_CAPS_WITH_SHIFT) flags |= KEY_PARAM_CAPS_WITH_SHIFT;
  return HookAction{false, HOOK_POST_KEY, event.vk & 0xFF, KeyMessageParam(event.scan, flags, event.released)};
}

HookAction DecideMouse(const HookConfig& config, const HookMouseEvent& event) {
  if (IsIgnoredMark(event.extraInfo)) return PassOn();
  if (event.message < MOUSE_MESSAGE_MOVE || event.message > MOUSE_MESSAGE_LAST) return PassOn();
  if (config.connected == 1 && (config.select & SELECT_MOUSE)) {
    return HookAction{false, HOOK_POST_MOUSE, event.message,
                      MouseMessageParam(event.message, event.x, event.y, event.mouseData)};
  }
  return PassOn();
}
