// What the hook library does with one keyboard or mouse event: the hotkey,
// the events it ignores, and the parameters of the messages it posts.
// Plain values only, so the hook procedures decide without system calls.
#pragma once
#include <stdint.h>

#include "hook_contract.h"
#include "input_marks.h"

// dwExtraInfo of events the library never reports: input marked as Velkan's
// own, and input that a VelkanR on this PC injects.
constexpr uint64_t kLockEchoMark = LOCAL_ECHO_MARK;
constexpr uint64_t kRemoteInjectedMark = INJECTED_MARK;

// The settings the hook procedures decide from, taken from one SetSet call.
struct HookConfig {
  unsigned char connected;  // 1 while a connection is active
  unsigned char startPending;  // a start was posted and no SetSet has come since
  unsigned char hotkey;     // key code of the hotkey; 0 = no hotkey
  unsigned char select;     // the Select byte
  unsigned char modifiers;  // required modifiers, HOTKEY_CTRL | HOTKEY_SHIFT | HOTKEY_ALT
  unsigned char connection;  // counts the connections begun, modulo 16
};

// One 32-bit word holds a whole HookConfig, so that SetSet can publish it to
// the hook thread with a single atomic store. `settings` is the 5-byte block.
uint32_t PackHookConfig(unsigned char connected, const unsigned char* settings);
HookConfig UnpackHookConfig(uint32_t packed);

// The word SetSet publishes over `current`: the block's bytes are taken now,
// since the block belongs to Velkan and changes after the call; without a
// block only the connected flag changes. Either way a pending start is over:
// Velkan has answered it.
uint32_t SetSetConfig(uint32_t current, unsigned char connected, const unsigned char* settings);

// Set in the packed word by the hook thread when it posts a start; every
// SetSet publishes a word without it. Until then the hotkey ends the attempt
// instead of starting another: the start may have found no remote PC that
// accepts, and a start on top of a start would leave their connections held.
constexpr uint32_t kStartPendingBit = 0x02;

// The key code the hotkey byte is compared with: scan code, plus 128 for an
// extended key, modulo 256.
unsigned char HotkeyCode(uint32_t scan, bool extended);

// A keyboard event as the low-level hook reports it.
struct HookKeyEvent {
  uint32_t vk;
  uint32_t scan;
  bool extended;
  bool released;
  uint64_t extraInfo;
};

// A mouse event as the low-level hook reports it (pt in screen pixels).
struct HookMouseEvent {
  uint32_t message;  // WM_MOUSEMOVE 0x200 ... 0x20F
  int32_t x;
  int32_t y;
  uint32_t mouseData;  // wheel delta in its high word
  uint64_t extraInfo;
};

enum HookPostKind { HOOK_POST_NONE, HOOK_POST_SWITCH, HOOK_POST_KEY, HOOK_POST_MOUSE };

// What the hook procedure does: post at most one message, then either pass
// the event on or swallow it.
struct HookAction {
  bool swallow;
  HookPostKind post;
  uint32_t wParam;
  uint32_t lParam;
};

// The connection count in the packed word, moved on by SetSet whenever the
// connected flag goes from 0 to 1.
constexpr uint32_t kConnectionShift = 28;
constexpr uint32_t kConnectionMask = 0xFu << kConnectionShift;

// The hook's record of one key, from its last press: down, and the decisions
// taken at that press, which its repeats and its release follow.
enum : uint8_t {
  KEY_RECORD_DOWN = 0x01,
  KEY_RECORD_CAPS_WITH_SHIFT = 0x02,  // the CapsLock key, pressed with Shift held
  KEY_RECORD_POSTED = 0x04,           // the press was posted during the connection seen last
};
// A key with a scan code is recorded by its key code (HotkeyCode), one the
// scan code does not name (injected with 0) by 256 plus its virtual key.
constexpr int KEY_RECORD_SLOTS = 512;

// Keyboard state that only the hook thread keeps, from the events it saw.
struct HookKeyState {
  uint16_t heldModifierKeys;  // one bit per modifier key, left/right/generic apart
  bool hotkeyHeld;            // a swallowed hotkey press waits for its release
  unsigned char heldHotkeyCode;
  uint8_t keys[KEY_RECORD_SLOTS];  // KEY_RECORD_* per key
  unsigned char seenConnection;    // HookConfig::connection at the last event
};

// The modifiers (HOTKEY_CTRL | HOTKEY_SHIFT | HOTKEY_ALT) held according to `state`.
unsigned char HeldModifiers(const HookKeyState& state);

// Whether the system holds a key down at this moment (its asynchronous state).
typedef bool (*KeyDownQuery)(uint32_t vk);

// Decides one keyboard event and updates `state`. Every key passes on to this
// PC but the hotkey, its repeats and its release. A key-down of a key the
// record holds down is a repeat: it never triggers, and it carries its
// press's decisions. `keyDown` (may be null) is asked only when a hotkey press
// meets modifiers that look wrong, or a key-down finds its key recorded down,
// so releases the hook never saw (the secure desktop of Ctrl+Alt+Del takes
// them) cannot keep a key held for ever; it only ever drops keys, never adds one.
HookAction DecideKeyboard(HookKeyState* state, const HookConfig& config, const HookKeyEvent& event,
                          KeyDownQuery keyDown);

// Decides one mouse event.
HookAction DecideMouse(const HookConfig& config, const HookMouseEvent& event);

// lParam of a key message (KEY_PARAM_* of hook_contract.h): repeat count 1,
// the scan code, and `flags`, of KEY_PARAM_EXTENDED, KEY_PARAM_CAPS_WITH_SHIFT,
// KEY_PARAM_REPEAT; a release sets bits 30 and 31, as a key-up message has them.
uint32_t KeyMessageParam(uint32_t scan, uint32_t flags, bool released);

// lParam of a mouse message: x in the low word, y in the high word; for the
// wheels the high word is the wheel delta instead.
uint32_t MouseMessageParam(const HookMouseEvent& event);
