// What the hook library does with one keyboard or mouse event: the hotkey,
// the events it ignores, and the messages it posts (laid out by hook_contract.h).
// Plain values only, so the hook procedures decide without system calls.
#pragma once
#include <stdint.h>

#include <atomic>

#include "hook_contract.h"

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
// Velkan has answered it (the start-pending rule of hook_contract.h).
uint32_t SetSetConfig(uint32_t current, unsigned char connected, const unsigned char* settings);

// Set in the packed word by the hook thread when it posts a start that
// LeavesStartPending; every SetSet publishes a word without it.
constexpr uint32_t START_PENDING_BIT = 0x02;

// What SetSet does to the published word: SetSetConfig over what it holds,
// by compare and exchange, as the hook thread may mark a start in between.
// Only the starts marked when SetSet came are answered: one the hook thread
// marks after the word was first read was posted after that and stays
// pending. `beforeExchange` (null in the library) is called before each
// exchange, where the hook thread's mark may come. Returns the word published.
uint32_t PublishSetSetConfig(std::atomic<uint32_t>* word, unsigned char connected, const unsigned char* settings,
                             void (*beforeExchange)(std::atomic<uint32_t>* word));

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
constexpr uint32_t CONNECTION_SHIFT = 28;
constexpr uint32_t CONNECTION_MASK = 0xFu << CONNECTION_SHIFT;

// The hook's record of one key, from its last press: down, and the decisions
// taken at that press, which its repeats and its release follow.
enum : uint8_t {
  KEY_RECORD_DOWN = 0x01,
  KEY_RECORD_CAPS_WITH_SHIFT = 0x02,  // the CapsLock key, pressed with Shift held
  KEY_RECORD_POSTED = 0x04,           // the press was posted during the connection seen last
};
// A key with a scan code is recorded by its key code (HotkeyCode), one the
// scan code does not name (injected with 0), and 英数 at the CapsLock
// position, by 256 plus its virtual key.
constexpr int KEY_RECORD_SLOTS = 512;

// Keyboard state that only the hook thread keeps, from the events it saw
// and, at a reset, from the system.
struct HookKeyState {
  uint16_t heldModifierKeys;  // one bit per modifier key, left/right/generic apart
  uint16_t learnedModifierKeys;  // those of them taken from the system at the last reset
  bool hotkeyHeld;            // a swallowed hotkey press waits for its release
  unsigned char heldHotkeyCode;
  uint8_t keys[KEY_RECORD_SLOTS];  // KEY_RECORD_* per key
  unsigned char seenConnection;    // HookConfig::connection at the last event
};

// The modifiers (HOTKEY_CTRL | HOTKEY_SHIFT | HOTKEY_ALT) held according to `state`.
unsigned char HeldModifiers(const HookKeyState& state);

// Whether the system holds a key down at this moment (its asynchronous state).
typedef bool (*KeyDownQuery)(uint32_t vk);

// Forgets every key the record holds, at the hooks' install and when Velkan
// asks, and takes the left and right Ctrl, Shift and Alt that `keyDown` says
// are down as held: their presses came while the hooks were out, and a
// hotkey without Shift must not be taken while Shift is held. The system
// names them left and right, so a release of the generic code lets go of
// those of its kind taken so. The connection seen stays, so a connection's
// posted presses stay marked as such.
void ResetHookKeyState(HookKeyState* state, KeyDownQuery keyDown);

// Decides one keyboard event and updates `state`. Every key passes on to this
// PC but the hotkey, its repeats and its release. A key-down of a key the
// record holds down is a repeat: it never triggers, and it carries its
// press's decisions. `keyDown` (may be null) is asked only at a key-down of
// the hotkey or a lock key, and when a key-down finds its key recorded down,
// so releases the hook never saw (the secure desktop of Ctrl+Alt+Del takes
// them) cannot keep a key held for ever; of the modifiers it only ever drops
// keys, never adds one. A key-down of the hotkey or a lock key that the
// system holds already repeats a press made before the record's reset.
HookAction DecideKeyboard(HookKeyState* state, const HookConfig& config, const HookKeyEvent& event,
                          KeyDownQuery keyDown);

// Decides one mouse event.
HookAction DecideMouse(const HookConfig& config, const HookMouseEvent& event);
