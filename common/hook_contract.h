// The contract between Velkan.exe and its hook library Velkan.dll: the five
// exports' signatures, what the library posts, and the 5-byte settings block.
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
typedef int GetKeyFlgFn(int which);  // which 0: the library's version

// The highest version Velkan takes, and the one this library reports.
constexpr unsigned HOOK_VERSION_MAX = 202;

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

// The five exports of one loaded library.
struct HookExports {
  SetHookFn* SetHook;
  ResetHookFn* ResetHook;
  SetSetFn* SetSet;
  SetMPosFn* SetMPos;
  GetKeyFlgFn* getkeyflg;
};

struct HINSTANCE__;
// Resolves all five exports of `module` by name (Windows). False, with every
// pointer null, when one is missing.
bool ResolveHookExports(HINSTANCE__* module, HookExports* exports);
