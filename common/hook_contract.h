// The contract between Velkan.exe and its hook library Velkan.dll: the five
// exports' signatures, the optional sixth (SetSink), what the library posts
// and how its parameters are laid out, the start-pending rule, and the 5-byte
// settings block.
// Portable: the window handle is spelled as the struct behind HWND, so the
// library's rules and Velkan's settings code can be built natively.
#pragma once
#include <stdint.h>

struct HWND__;

// The exports, resolved by name. The library declares its definitions with
// these types, so a changed signature fails to compile on both sides.
typedef int SetHookFn(HWND__* window);  // 0: hooks installed
typedef int ResetHookFn();
typedef int SetSetFn(unsigned char connected, unsigned char zero, const unsigned char* settings);  // ends a pending start
typedef int SetMPosFn(int x, int y);
typedef int GetKeyFlgFn(int which);  // which: HOOK_ASK_* below

// What a sink takes in place of a posted message, called on the hook thread:
// HOOK_SINK_KEY and HOOK_SINK_MOUSE with MSG_KEY's and MSG_MOUSE's wParam and
// lParam; 1: taken, nothing is posted; 0: the library posts the message as
// without a sink. HOOK_SINK_END comes just before the library posts an end
// (MSG_SWITCH with SWITCH_END), which it posts whatever the answer.
// A sink must answer at once: it runs inside the low-level hook, which the
// system removes when it does not answer in time.
enum : int { HOOK_SINK_KEY = 1, HOOK_SINK_MOUSE = 2, HOOK_SINK_END = 3 };
typedef int HookSinkFn(int kind, uint32_t wParam, uint32_t lParam);
// The optional export: from now on key and mouse events go to `sink` (null:
// posted again); 0. Velkan works without it, with the posted messages only.
typedef int SetSinkFn(HookSinkFn* sink);

// The highest version Velkan takes, and the one this library reports.
constexpr unsigned HOOK_VERSION_MAX = 202;

// What getkeyflg(which) answers. A library that knows only the version
// answers 0 to the others.
enum : int {
  HOOK_ASK_VERSION = 0,
  // Forgets every key and modifier the hook believes held, before its next
  // event, and takes the modifiers the system holds then as held; 0. Releases
  // made on another desktop (the locked screen, the secure desktop) never
  // reach the hook.
  HOOK_ASK_FORGET_KEYS = 2,
  // When the keyboard hook, and when the mouse hook, was last called: the
  // tick count (GetTickCount) at its latest call, or at its install while it
  // has had none; never 0, so that 0 means a library that does not tell. The
  // system removes a hook that stalls past its time-out without a word, each
  // hook on its own; input that came after the latest call of both shows one
  // of them gone (HooksLookRemoved).
  HOOK_ASK_KEYBOARD_CALLED = 3,
  HOOK_ASK_MOUSE_CALLED = 4,
};

// lParam of MSG_SWITCH: end the connection; anything above starts it.
constexpr uint32_t SWITCH_END = 9990;
constexpr uint32_t SWITCH_START = 9991;

// MSG_SWITCH's parameters taken apart: the screen edge the switch came from in
// wParam's low byte (0: none, as from the hotkey), and what lParam asks for,
// read as the signed 32-bit value it is posted as. A value below SWITCH_END
// asks for nothing.
enum SwitchAsk : uint8_t { SWITCH_ASK_NOTHING = 0, SWITCH_ASK_END = 1, SWITCH_ASK_START = 2 };
struct SwitchMessage {
  uint8_t edge;
  SwitchAsk ask;
};

inline SwitchMessage DecodeSwitchMessage(uint32_t wParam, uint32_t lParam) {
  SwitchMessage request;
  request.edge = static_cast<uint8_t>(wParam & 0xFF);
  if (lParam == SWITCH_END) {
    request.ask = SWITCH_ASK_END;
  } else if (lParam > SWITCH_END && lParam <= 0x7FFFFFFFu) {
    request.ask = SWITCH_ASK_START;
  } else {
    request.ask = SWITCH_ASK_NOTHING;  // below SWITCH_END, also a negative one
  }
  return request;
}

// The start-pending rule. A start the library posts is pending until
// Velkan's next SetSet, and while it is pending the hotkey ends the attempt
// instead of starting another: the start may have found no remote PC that
// accepts, and a start on top of a start would leave their connections held.
// So Velkan answers every start with SetSet: when a remote PC accepts, when
// the attempt ends, and at once when the start left no connect under way.

// What a hotkey press asks for.
inline uint32_t HotkeySwitchRequest(bool connected, bool startPending) {
  return connected || startPending ? SWITCH_END : SWITCH_START;
}
// Whether posting `request` leaves a start pending.
inline bool LeavesStartPending(uint32_t request) { return request == SWITCH_START; }

// HookSettings, owned by Velkan and read by the library during SetSet only.
constexpr int HOOK_SETTINGS_SIZE = 5;
enum : int {
  HOOK_BYTE_HOTKEY = 0,     // key code of the hotkey (HotkeyCode below)
  HOOK_BYTE_SELECT = 1,     // the Select bits below
  HOOK_BYTE_COUNT = 2,      // remote PCs registered, then reachable
  HOOK_BYTE_FIXED = 3,      // always 16
  HOOK_BYTE_MODIFIERS = 4,  // HOTKEY_* modifier bits, plus HOOK_MULTI_DISPLAY
};

// Byte HOOK_BYTE_MODIFIERS
enum : uint8_t {
  HOTKEY_CTRL = 0x01,
  HOTKEY_SHIFT = 0x02,
  HOTKEY_ALT = 0x04,
  HOTKEY_BITS = 0x07,
  HOOK_MULTI_DISPLAY = 0x08,
};

// Byte HOOK_BYTE_SELECT (the setting Select)
enum : uint8_t {
  SELECT_HELLO_BIT = 0x02,
  SELECT_KEYBOARD = 0x04,
  SELECT_MOUSE = 0x08,
  SELECT_SOUND = 0x20,
  SELECT_DISABLED = 0x80,
};

// lParam of MSG_KEY, laid out as a key message's: repeat count 1 in bits
// 0-15, the scan code in bits 16-23, the extended flag in bit 24, the key's
// previous state (down: a repeat) in bit 30, released in bit 31. Bit 25, one
// of the reserved bits 25-28, carries the library's decision at the press of
// the CapsLock key: Shift was held then. A key's repeats and release carry
// the decision of its press, so a Shift change in between cannot split it.
// wParam of MSG_KEY is the virtual key in its low byte.
constexpr uint32_t KEY_PARAM_SCAN_SHIFT = 16;
constexpr uint32_t KEY_PARAM_EXTENDED = 1u << 24;
constexpr uint32_t KEY_PARAM_CAPS_WITH_SHIFT = 1u << 25;
constexpr uint32_t KEY_PARAM_REPEAT = 1u << 30;
constexpr uint32_t KEY_PARAM_RELEASED = 1u << 31;

// Scan code of the CapsLock key.
constexpr uint32_t CAPS_LOCK_SCAN = 0x3A;

// The key code that names a key: the hotkey byte, Velkan's key names and the
// library's key records. Scan code, plus 128 for an extended key, modulo 256.
inline unsigned char HotkeyCode(uint32_t scan, bool extended) {
  return static_cast<unsigned char>((scan + (extended ? 128u : 0u)) & 0xFF);
}

// lParam of MSG_KEY: the scan code's low byte and `flags`, of
// KEY_PARAM_EXTENDED, KEY_PARAM_CAPS_WITH_SHIFT, KEY_PARAM_REPEAT; a release
// sets bits 30 and 31, as a key-up message has them.
inline uint32_t KeyMessageParam(uint32_t scan, uint32_t flags, bool released) {
  uint32_t param = 1u | (scan & 0xFF) << KEY_PARAM_SCAN_SHIFT;
  param |= flags & (KEY_PARAM_EXTENDED | KEY_PARAM_CAPS_WITH_SHIFT | KEY_PARAM_REPEAT);
  if (released) param |= KEY_PARAM_REPEAT | KEY_PARAM_RELEASED;
  return param;
}

// MSG_KEY's parameters taken apart.
struct KeyMessage {
  uint8_t vk;
  uint8_t scan;
  bool extended;
  bool capsWithShift;
  bool repeat;  // a key-down of a key already down; never set for a release
  bool released;
};

inline KeyMessage DecodeKeyMessage(uint32_t wParam, uint32_t lParam) {
  KeyMessage key;
  key.vk = static_cast<uint8_t>(wParam & 0xFF);
  key.scan = static_cast<uint8_t>(lParam >> KEY_PARAM_SCAN_SHIFT & 0xFF);
  key.extended = (lParam & KEY_PARAM_EXTENDED) != 0;
  key.capsWithShift = (lParam & KEY_PARAM_CAPS_WITH_SHIFT) != 0;
  key.released = (lParam & KEY_PARAM_RELEASED) != 0;
  key.repeat = !key.released && (lParam & KEY_PARAM_REPEAT) != 0;
  return key;
}

// The key code of a key message: MSG_KEY's lParam, or the system's own key
// message's, which it is laid out as.
inline unsigned char KeyCodeFromKeyMessage(uint32_t lParam) {
  const KeyMessage key = DecodeKeyMessage(0, lParam);
  return HotkeyCode(key.scan, key.extended);
}

// wParam of MSG_MOUSE: the mouse message, from the move to the last button.
constexpr uint32_t MOUSE_MESSAGE_MOVE = 0x200;
constexpr uint32_t MOUSE_MESSAGE_WHEEL = 0x20A;
constexpr uint32_t MOUSE_MESSAGE_HWHEEL = 0x20E;
constexpr uint32_t MOUSE_MESSAGE_LAST = 0x20F;

// lParam of MSG_MOUSE: x in the low word, y in the high word (screen pixels,
// each cut to 16 bits); for the wheels the high word is the wheel delta, the
// high word of `mouseData`, instead.
inline uint32_t MouseMessageParam(uint32_t message, int32_t x, int32_t y, uint32_t mouseData) {
  uint32_t low = static_cast<uint32_t>(x) & 0xFFFF;
  uint32_t high = static_cast<uint32_t>(y) & 0xFFFF;
  if (message == MOUSE_MESSAGE_WHEEL || message == MOUSE_MESSAGE_HWHEEL) high = mouseData >> 16 & 0xFFFF;
  return low | high << 16;
}

// MSG_MOUSE's parameters taken apart.
struct MouseMessage {
  uint32_t message;
  bool move;
  uint16_t x;
  uint16_t y;  // the wheel delta for the wheels
};

inline MouseMessage DecodeMouseMessage(uint32_t wParam, uint32_t lParam) {
  MouseMessage mouse;
  mouse.message = wParam;
  mouse.move = wParam == MOUSE_MESSAGE_MOVE;
  mouse.x = static_cast<uint16_t>(lParam & 0xFFFF);
  mouse.y = static_cast<uint16_t>(lParam >> 16);
  return mouse;
}

// The exports of one loaded library; SetSink is null when the library has none.
struct HookExports {
  SetHookFn* SetHook;
  ResetHookFn* ResetHook;
  SetSetFn* SetSet;
  SetMPosFn* SetMPos;
  GetKeyFlgFn* getkeyflg;
  SetSinkFn* SetSink;
};

struct HINSTANCE__;
// Resolves the exports of `module` by name (Windows). False, with every
// pointer null, when one of the five is missing.
bool ResolveHookExports(HINSTANCE__* module, HookExports* exports);

// Velkan's watch over the hooks, sampled by a timer: when it (re)started,
// the time of the session's last input (GetLastInputInfo) at the last sample,
// and the oldest input since then that no hook has been called for yet.
struct HookWatch {
  uint32_t since;
  uint32_t lastInput;
  uint32_t uncalledInput;
  bool uncalled;  // uncalledInput is set
};

// The watch (re)starts at tick `now`: input until then is never judged, as
// input on the locked screen reaches no hook.
inline void StartHookWatch(HookWatch* watch, uint32_t now) {
  *watch = HookWatch{};
  watch->since = now;
  watch->lastInput = now;
}

// When each hook was last called, as the library tells (HOOK_ASK_KEYBOARD_CALLED,
// HOOK_ASK_MOUSE_CALLED).
struct HookCalls {
  uint32_t keyboard;
  uint32_t mouse;
};

// The system may date an input this much later than the tick of the hook
// call it made for it (the tick's grain).
constexpr uint32_t HOOK_CALL_SLACK_MS = 100;
// The longest the system waits for a low-level hook before it passes the
// input on without it (and removes the hook): a call for an older input will
// not come.
constexpr uint32_t HOOK_CALL_LATE_MS = 1000;

// Whether either hook has been called since the input at tick `input`, as
// far as the tick's grain tells (ticks wrap; differences are signed).
inline bool HookCalledSince(HookCalls calls, uint32_t input) {
  const int32_t slack = -static_cast<int32_t>(HOOK_CALL_SLACK_MS);
  return static_cast<int32_t>(calls.keyboard - input) >= slack || static_cast<int32_t>(calls.mouse - input) >= slack;
}

// Whether the hooks look removed at tick `now`: an input came after the
// latest call of both hooks, and no hook has been called since, so long
// after it that the call can no longer come. Every input goes to one of the
// two hooks, so a lost hook shows once the last input at a sample is of its
// kind, also while the other hook keeps being called; a later call of either
// hook clears the input, as it may be that input's call. Each input is
// judged once, when a sample finds it new.
inline bool HooksLookRemoved(HookWatch* watch, HookCalls calls, uint32_t lastInput, uint32_t now) {
  if (watch->uncalled && HookCalledSince(calls, watch->uncalledInput)) watch->uncalled = false;
  if (!watch->uncalled && lastInput != watch->lastInput && static_cast<int32_t>(lastInput - watch->since) > 0 &&
      !HookCalledSince(calls, lastInput)) {
    watch->uncalled = true;
    watch->uncalledInput = lastInput;
  }
  watch->lastInput = lastInput;
  if (watch->uncalled &&
      static_cast<int32_t>(now - watch->uncalledInput) > static_cast<int32_t>(HOOK_CALL_LATE_MS)) {
    watch->uncalled = false;
    return true;
  }
  return false;
}

// One sample of the watch (Windows): when the hooks look removed, takes them
// out (ResetHook), runs `whileUnhooked` (null: nothing) and installs them
// again for `window` (SetHook). 0 = nothing to do (also for a library that
// does not tell), 1 = installed again, 2 = SetHook failed.
int RehookIfRemoved(HookWatch* watch, const HookExports& exports, HWND__* window, void (*whileUnhooked)());
