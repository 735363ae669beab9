// The contract between Velkan.exe and its hook library Velkan.dll: the five
// exports' signatures, the optional sixth (SetSink), what the library posts,
// and the 5-byte settings block.
// Portable: the window handle is spelled as the struct behind HWND, so the
// library's rules and Velkan's settings code can be built natively.
#pragma once
#include <stdint.h>

struct HWND__;

// The exports, resolved by name. The library declares its definitions with
// these types, so a changed signature fails to compile on both sides.
typedef int SetHookFn(HWND__* window);  // 0: hooks installed
typedef int ResetHookFn();
typedef int SetSetFn(unsigned char connected, unsigned char zero, const unsigned char* settings);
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
  // How often the hook procedures have been called, as a count from 1 to
  // 2^31 - 1 that wraps; never 0, so that 0 means a library that does not
  // count. The system removes a hook that stalls past its time-out without a
  // word; a count that stands still while input comes in shows the hooks gone.
  HOOK_ASK_CALLS = 1,
  // Forgets every key and modifier the hook believes held, before its next
  // event; 0. Releases made on another desktop (the locked screen, the secure
  // desktop) never reach the hook.
  HOOK_ASK_FORGET_KEYS = 2,
};

// lParam of MSG_SWITCH: end the connection; anything above starts it.
constexpr uint32_t SWITCH_END = 9990;
constexpr uint32_t SWITCH_START = 9991;

// HookSettings, owned by Velkan and read by the library during SetSet only.
constexpr int HOOK_SETTINGS_SIZE = 5;
enum : int {
  HOOK_BYTE_HOTKEY = 0,     // key code of the hotkey: scan code, plus 128 when extended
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
constexpr uint32_t KEY_PARAM_SCAN_SHIFT = 16;
constexpr uint32_t KEY_PARAM_EXTENDED = 1u << 24;
constexpr uint32_t KEY_PARAM_CAPS_WITH_SHIFT = 1u << 25;
constexpr uint32_t KEY_PARAM_REPEAT = 1u << 30;
constexpr uint32_t KEY_PARAM_RELEASED = 1u << 31;

// Scan code of the CapsLock key.
constexpr uint32_t CAPS_LOCK_SCAN = 0x3A;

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

// Velkan's watch over the hooks, sampled by a timer: the hook call count and
// the time of the session's last input (GetLastInputInfo) at the last sample.
struct HookWatch {
  uint32_t calls;
  uint32_t lastInput;
  bool sampled;
  bool suspect;  // input came in the last period, and no hook call
};

// Whether the hooks look removed: input came, and the hooks have not been
// called once in that period nor in the whole period after it. Waiting the
// second period lets the call of an input just before a sample arrive, so
// hooks that answer are never taken for lost, however the input comes.
inline bool HooksLookRemoved(HookWatch* watch, uint32_t calls, uint32_t lastInput) {
  bool removed = false;
  if (!watch->sampled || calls != watch->calls) {
    watch->suspect = false;
  } else if (watch->suspect) {
    removed = true;
    watch->suspect = false;
  } else {
    watch->suspect = lastInput != watch->lastInput;
  }
  watch->calls = calls;
  watch->lastInput = lastInput;
  watch->sampled = true;
  return removed;
}

// One sample of the watch (Windows): when the hooks look removed, installs
// them again for `window` through ResetHook and SetHook. 0 = nothing to do
// (also for a library that does not count), 1 = installed again, 2 = SetHook failed.
int RehookIfRemoved(HookWatch* watch, const HookExports& exports, HWND__* window);
