// The hook library's decisions and Velkan's forwarding run together over one
// sequence of key events, against a model of how each PC's lock keys toggle:
// the local PC takes what the hook passes on and the key releases Velkan injects at an end, each
// remote PC the KeyRecords sent to it (its ByeRecord releases all it holds, and
// its CapsLock and ScrollLock are lined up with this PC at each connect). On a
// Japanese layout the key at the CapsLock position comes as 英数 (0xF0), which
// toggles nothing, unless the system holds Shift. The hooks may be reloaded
// (the feature switched off and on), told to forget the keys (a lock, which
// ends the connection) and lost, to be put back by the watch (which ends it too).
// Besides the lock states: the hotkey is taken exactly when the system holds no
// modifier, and once the hooks are back no remote PC holds a key this PC let go.
// Velkan handles the posted messages later, in order, as its queue lets it:
// the library here only posts, so its keys take the sender's way in from the
// GUI thread, and the sender (run on this thread, without send threads)
// decides and sends. Shared by the unit test and the fuzz target; uses the
// recording fakes.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "fan_out.h"
#include "forwarding.h"
#include "hook_rules.h"
#include "local_fakes.h"
#include "local_state.h"
#include "remote_table.h"
#include "sender.h"
#include "settings_file.h"
#include "wire.h"

namespace lockpair {

// The keys a sequence presses: the three lock keys, Shift, an ordinary key and
// the hotkey F12.
enum Key : int { KEY_CAPS, KEY_NUM, KEY_SCROLL, KEY_SHIFT, KEY_A, KEY_F12, KEY_COUNT };
struct KeyDef {
  uint8_t vk;
  uint8_t scan;
  bool extended;
  const char* name;
};
constexpr KeyDef kKeys[KEY_COUNT] = {{0x14, 0x3A, false, "Caps"},  {0x90, 0x45, true, "Num"},
                                     {0x91, 0x46, false, "Scroll"}, {0xA0, 0x2A, false, "Shift"},
                                     {0x41, 0x1E, false, "A"},      {0x7B, 0x58, false, "F12"}};
constexpr int LOCK_COUNT = 3;  // the first three keys
constexpr uint8_t kLockVk[LOCK_COUNT] = {0x14, 0x90, 0x91};
constexpr const char* kLockName[LOCK_COUNT] = {"CapsLock", "NumLock", "ScrollLock"};

inline int LockIndex(uint8_t vk) {
  for (int i = 0; i < LOCK_COUNT; ++i) {
    if (kLockVk[i] == vk) return i;
  }
  return -1;
}

constexpr uint8_t VK_EISU = 0xF0;  // the CapsLock position on a Japanese layout, without Shift

// OP_RELOAD and OP_LOCK come to Velkan as messages behind those waiting;
// OP_DROP happens at once (the system removes the hooks); OP_REHOOK is the
// watch's timer, which comes once nothing else waits.
enum OpKind { OP_PRESS, OP_RELEASE, OP_HIDDEN_SHIFT_UP, OP_HANDLE, OP_RELOAD, OP_LOCK, OP_DROP, OP_REHOOK };
struct Op {
  OpKind kind;
  int key;    // OP_PRESS, OP_RELEASE
  int count;  // OP_HANDLE: messages Velkan handles, 0 = all waiting
};

struct Scenario {
  bool hooked = true;            // false: the feature is off, nothing is hooked
  bool japanese = false;         // the local PC's keyboard layout
  unsigned char select = 0x0C;   // 0x08: the mouse only
  int16_t remoteVersion = 2611;
  int localVersion = 2611;
  bool localLocks[LOCK_COUNT] = {};
  bool remoteLocks[LOCK_COUNT] = {};
  std::vector<Op> ops;
};

// Decodes bytes into a scenario: the first two bytes choose the set-up, each
// further byte one step. Any bytes make a valid scenario.
inline Scenario DecodeScenario(const uint8_t* data, size_t size) {
  Scenario s;
  uint8_t setup = size > 0 ? data[0] : 0;
  uint8_t locks = size > 1 ? data[1] : 0;
  s.hooked = (setup & 0x07) != 0;
  s.select = (setup & 0x08) ? 0x08 : 0x0C;
  s.remoteVersion = (setup & 0x10) ? 1100 : 2611;
  s.localVersion = (setup & 0x20) ? 1100 : 2611;
  s.japanese = (setup & 0x40) != 0;
  for (int i = 0; i < LOCK_COUNT; ++i) {
    s.localLocks[i] = (locks >> i & 1) != 0;
    s.remoteLocks[i] = (locks >> (i + 3) & 1) != 0;
  }
  for (size_t at = 2; at < size; ++at) {
    uint8_t k = data[at] & 0x1F;
    uint8_t param = data[at] >> 5;
    if (k < 12) {
      s.ops.push_back({OP_PRESS, k % KEY_COUNT, 0});
    } else if (k < 22) {
      s.ops.push_back({OP_RELEASE, (k - 12) % KEY_COUNT, 0});
    } else if (k == 22) {
      s.ops.push_back({OP_HIDDEN_SHIFT_UP, KEY_SHIFT, 0});
    } else if (k >= 24 && k < 28) {
      const OpKind kinds[] = {OP_RELOAD, OP_LOCK, OP_DROP, OP_REHOOK};
      s.ops.push_back({kinds[k - 24], 0, 0});
    } else {
      s.ops.push_back({OP_HANDLE, 0, param == 7 ? 0 : param + 1});
    }
  }
  return s;
}

inline std::string Describe(const Scenario& s) {
  std::string text;
  char head[160];
  snprintf(head, sizeof head, "%s%s select %#x remote %d local %d locks here %d%d%d there %d%d%d:",
           s.hooked ? "hooked" : "not hooked", s.japanese ? " japanese" : "", s.select, s.remoteVersion, s.localVersion,
           s.localLocks[0], s.localLocks[1], s.localLocks[2], s.remoteLocks[0], s.remoteLocks[1],
           s.remoteLocks[2]);
  text = head;
  for (const Op& op : s.ops) {
    char step[32];
    switch (op.kind) {
      case OP_PRESS: snprintf(step, sizeof step, " %s-down", kKeys[op.key].name); break;
      case OP_RELEASE: snprintf(step, sizeof step, " %s-up", kKeys[op.key].name); break;
      case OP_HIDDEN_SHIFT_UP: snprintf(step, sizeof step, " Shift-up-unseen"); break;
      case OP_RELOAD: snprintf(step, sizeof step, " [feature toggled]"); break;
      case OP_LOCK: snprintf(step, sizeof step, " [lock]"); break;
      case OP_DROP: snprintf(step, sizeof step, " [hooks lost]"); break;
      case OP_REHOOK: snprintf(step, sizeof step, " [watch]"); break;
      default:
        if (op.count == 0) {
          snprintf(step, sizeof step, " [handle all]");
        } else {
          snprintf(step, sizeof step, " [handle %d]", op.count);
        }
        break;
    }
    text += step;
  }
  return text;
}

// One PC as Windows keeps its keys: the keys held, and a toggle of a lock key
// on each key-down that finds it up. The key at the CapsLock position is one
// key under either of its codes: a release under one lets go of both.
struct Pc {
  bool held[256] = {};
  bool locks[LOCK_COUNT] = {};

  // Returns the lock key toggled, or -1.
  int Apply(uint8_t vk, uint8_t scan, bool up) {
    if (up) {
      held[vk] = false;
      if (scan == CAPS_LOCK_SCAN && (vk == 0x14 || vk == VK_EISU)) held[0x14] = held[VK_EISU] = false;
      return -1;
    }
    bool wasHeld = held[vk];
    held[vk] = true;
    int lock = LockIndex(vk);
    if (lock < 0 || wasHeld) return -1;
    locks[lock] = !locks[lock];
    return lock;
  }
  int HeldKey() const {
    for (int vk = 0; vk < 256; ++vk) {
      if (held[vk]) return vk;
    }
    return -1;
  }
  bool HoldsModifier() const {
    for (uint8_t vk : {0x10, 0x11, 0x12, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
      if (held[vk]) return true;
    }
    return false;
  }
};

constexpr int REMOTE_COUNT = 2;
constexpr Socket kRemoteSocket[REMOTE_COUNT] = {11, 12};

// What one physical event (a press, a repeat or a release) has toggled so far,
// here and on each remote PC, when it comes through directly and when Velkan
// handles its message.
struct Origin {
  int key;
  bool press;  // a key-down that found the key up
  int localToggles = 0;
  int remoteToggles[REMOTE_COUNT] = {};
};

// What else comes to Velkan's window in turn with the posted messages.
enum Event : uint8_t { EVENT_NONE, EVENT_ACCEPT, EVENT_TOGGLE, EVENT_LOCK };

struct Posted {
  HookPostKind kind;
  uint32_t wParam;
  uint32_t lParam;
  int origin;  // index into origins; -1 for Velkan's own injections
  Event event = EVENT_NONE;  // EVENT_ACCEPT: a remote PC's acceptance (lParam: its start)
};

class Pair {
 public:
  explicit Pair(const Scenario& scenario) : s_(scenario) {}

  // Runs the scenario, then releases what is still pressed, ends any
  // connection and lets Velkan handle everything. Empty when the property
  // holds, else what broke.
  std::string Run() {
    SetUp();
    for (const Op& op : s_.ops) {
      if (!failure_.empty()) break;
      switch (op.kind) {
        case OP_PRESS: Physical(op.key, false); break;
        case OP_RELEASE:
          if (pressed_[op.key]) Physical(op.key, true);
          break;
        case OP_HIDDEN_SHIFT_UP:
          // Released where the hook does not see it (the secure desktop).
          if (pressed_[KEY_SHIFT]) {
            pressed_[KEY_SHIFT] = false;
            local_.Apply(kKeys[KEY_SHIFT].vk, kKeys[KEY_SHIFT].scan, true);
          }
          break;
        case OP_HANDLE: Handle(op.count); break;
        case OP_RELOAD: Post(EVENT_TOGGLE); break;
        case OP_LOCK:
          // What is pressed from here on comes to Velkan after the lock has ended the connection.
          mirroring_ = false;
          Post(EVENT_LOCK);
          break;
        case OP_DROP:
          if (hooked_) dropped_ = true;
          break;
        case OP_REHOOK: Watch(); break;
      }
    }
    for (int key = 0; key < KEY_COUNT && failure_.empty(); ++key) {
      if (pressed_[key]) Physical(key, true);
    }
    Handle(0);
    // That input shows the watch any hooks lost.
    if (dropped_) Watch();
    // The final switch-off, until neither side holds a connection or a start.
    for (int round = 0; round < 3 && failure_.empty(); ++round) {
      HookConfig config = UnpackHookConfig(packed_);
      if (!connected && !attempting_ && !config.connected && !config.startPending) break;
      Physical(KEY_F12, false);
      Physical(KEY_F12, true);
      Handle(0);
    }
    if (failure_.empty()) Finish();
    return failure_;
  }

 private:
  const Scenario& s_;
  std::string failure_;
  Pc local_;
  Pc remote_[REMOTE_COUNT];
  uint32_t packed_ = 0;
  HookKeyState hookState_{};
  bool hooked_ = false;   // the hook library is loaded and hooking
  bool dropped_ = false;  // the system has removed its hooks
  bool forget_ = false;   // the hook forgets the keys before its next event
  std::deque<Posted> queue_;
  std::vector<Origin> origins_;
  bool pressed_[KEY_COUNT] = {};
  int presses_[LOCK_COUNT] = {};
  // The lock states each remote PC should have once the connection ends: the
  // states after the connect's line-up, plus each press made while mirrored
  // and before the switch-off press.
  bool expectedRemote_[LOCK_COUNT] = {};
  bool mirroring_ = false;
  bool attempting_ = false;  // a start waits for the remote PCs' acceptance
  uint32_t attempt_ = 0;     // counts the starts; an ended start's acceptance never comes
  size_t callsSeen_ = 0;
  size_t injectedSeen_ = 0;
  size_t sentSeen_ = 0;

  static Pair*& Current() {
    static Pair* current = nullptr;
    return current;
  }
  static bool LocalKeyDown(uint32_t vk) { return Current()->local_.held[vk & 0xFF]; }

  // The GUI thread tells the sender, which takes it at once.
  void Control(uint8_t kind, uint32_t code, Socket s = NO_SOCKET) {
    QueueControl({kind, code, 0, s});
    SenderTakeWaiting(s_.localVersion);
  }

  void Fail(const char* what) {
    if (failure_.empty()) failure_ = what;
  }

  void SetUp() {
    Current() = this;
    ResetFakes();
    ResetSettings();
    ResetLocalState();
    ResetForwarding();
    ResetRemoteRuntime();
    for (int r = 0; r < REMOTE_COUNT; ++r) {
      AddRemoteName(r == 0 ? "PC-A" : "PC-B");
      reachable[r] = REACHABLE;
      udpSocket[r] = kRemoteSocket[r];
    }
    HookSettings[HOOK_BYTE_HOTKEY] = kKeys[KEY_F12].scan;
    HookSettings[HOOK_BYTE_SELECT] = s_.select;
    HookSettings[HOOK_BYTE_COUNT] = REMOTE_COUNT;
    HookSettings[HOOK_BYTE_FIXED] = 16;
    HookSettings[HOOK_BYTE_MODIFIERS] = 0;
    hooked_ = s_.hooked;
    hookLoaded = hooked_ ? 1 : 0;
    packed_ = SetSetConfig(packed_, 0, HookSettings);
    if (hooked_) ResetHookKeyState(&hookState_, LocalKeyDown);
    for (int i = 0; i < LOCK_COUNT; ++i) {
      local_.locks[i] = s_.localLocks[i];
      for (Pc& remote : remote_) remote.locks[i] = s_.remoteLocks[i];
    }
  }

  bool HookSees() const { return hooked_ && !dropped_; }

  void Post(Event event) {
    Posted message{HOOK_POST_NONE, 0, 0, -1};
    message.event = event;
    queue_.push_back(message);
  }

  // The hook's decision on one event, posting what it posts. The system's key
  // state it asks is the one before the event.
  HookAction Decide(const HookKeyEvent& event, int origin) {
    if (forget_) {
      ResetHookKeyState(&hookState_, LocalKeyDown);
      forget_ = false;
    }
    HookAction action = DecideKeyboard(&hookState_, UnpackHookConfig(packed_), event, LocalKeyDown);
    if (action.post == HOOK_POST_SWITCH && LeavesStartPending(action.lParam)) packed_ |= START_PENDING_BIT;
    if (action.post != HOOK_POST_NONE) queue_.push_back({action.post, action.wParam, action.lParam, origin});
    return action;
  }

  // A key event from the keyboard. `press`: a key-down of a key that was up.
  void ThroughHook(int key, uint8_t vk, bool up, bool press, int origin) {
    const KeyDef& def = kKeys[key];
    if (!HookSees()) {
      CountLocal(local_.Apply(vk, def.scan, up), origin);
      return;
    }
    const bool modifiersHeld = local_.HoldsModifier();
    HookAction action = Decide(HookKeyEvent{vk, def.scan, def.extended, up, 0}, origin);
    const bool switched = action.post == HOOK_POST_SWITCH;
    // The hotkey needs no modifier: it is taken exactly when the system holds none.
    if (key == KEY_F12 && press && switched == modifiersHeld) {
      Fail(switched ? "the hotkey was taken while the system held a modifier"
                    : "the hotkey was not taken though the system held no modifier");
    }
    // The switch-off press: what is pressed from here on stays on this PC.
    if (switched && action.lParam == SWITCH_END) mirroring_ = false;
    if (!action.swallow) CountLocal(local_.Apply(vk, def.scan, up), origin);
  }

  bool SystemHoldsShift() const { return local_.held[0x10] || local_.held[0xA0] || local_.held[0xA1]; }

  void Physical(int key, bool up) {
    const KeyDef& def = kKeys[key];
    uint8_t vk = def.vk;
    if (key == KEY_CAPS && s_.japanese && !SystemHoldsShift()) vk = VK_EISU;
    const bool press = !up && !pressed_[key];
    pressed_[key] = !up;
    // A toggle comes with a key-down that finds its code up, as the system keeps it.
    const bool systemPress = !up && !local_.held[vk];
    origins_.push_back(Origin{key, systemPress});
    int lock = systemPress ? LockIndex(vk) : -1;
    if (lock >= 0) {
      ++presses_[lock];
      if (mirroring_ && HookSees()) expectedRemote_[lock] = !expectedRemote_[lock];
    }
    ThroughHook(key, vk, up, press, static_cast<int>(origins_.size()) - 1);
  }

  void CountLocal(int lock, int origin) {
    if (lock < 0 || origin < 0) return;
    ++origins_[origin].localToggles;
    CheckOrigin(origins_[origin]);
  }

  void CheckOrigin(const Origin& o) {
    int most = o.press ? 1 : 0;
    if (o.localToggles > most) Fail(o.press ? "a press toggled this PC twice" : "a repeat or release toggled this PC");
    for (int r = 0; r < REMOTE_COUNT; ++r) {
      if (o.remoteToggles[r] > most) {
        Fail(o.press ? "a press toggled a remote PC twice" : "a repeat or release toggled a remote PC");
      }
    }
  }

  // Velkan handles `count` waiting messages (0: all, also those its handling
  // makes the hook post).
  void Handle(int count) {
    for (int done = 0; !queue_.empty() && (count == 0 || done < count) && failure_.empty(); ++done) {
      Posted message = queue_.front();
      queue_.pop_front();
      if (message.event == EVENT_ACCEPT) {
        if (message.lParam == attempt_) Accept();
      } else if (message.event != EVENT_NONE) {
        Desktop(message.event);
      } else if (message.kind == HOOK_POST_KEY) {
        TakeHookInput(HOOK_SINK_KEY, message.wParam, message.lParam);
        SenderTakeWaiting(s_.localVersion);
      } else if (message.kind == HOOK_POST_SWITCH) {
        Switch(message.lParam == SWITCH_END);
      }
      Deliver(message.origin);
    }
    if (queue_.empty() && failure_.empty()) CheckLocalLocks();
  }

  void Switch(bool end) {
    if (end) {
      attempting_ = false;
      if (connected) {
        Control(INPUT_BYE, 0);
        Deliver(-1);
        CheckRemoteLocks();
      }
      ReleaseAllLocal();
      return;
    }
    if (connected || attempting_) return;
    // The connects begin; their acceptance comes as a later message.
    attempting_ = true;
    Posted accept{HOOK_POST_NONE, 0, ++attempt_, -1};
    accept.event = EVENT_ACCEPT;
    queue_.push_back(accept);
  }

  // The hook watch's sample, once Velkan has handled what waits.
  void Watch() {
    Handle(0);
    if (failure_.empty()) Desktop(EVENT_NONE);
  }

  // The feature switched off or on, a lock, the hook watch's sample (EVENT_NONE).
  void Desktop(Event event) {
    const bool inUse = connected || attempting_;
    if (event == EVENT_TOGGLE) {
      // Offered only while idle.
      if (inUse) return;
      if (hooked_) {
        hooked_ = false;
        dropped_ = false;
        hookLoaded = 0;
        return;
      }
      // A library loaded afresh, hooked, told the settings.
      hooked_ = true;
      hookLoaded = 1;
      hookState_ = HookKeyState{};
      ResetHookKeyState(&hookState_, LocalKeyDown);
      forget_ = false;
      packed_ = SetSetConfig(0, 0, HookSettings);
      return;
    }
    const bool watch = event == EVENT_NONE;
    if (watch) {
      if (!dropped_) return;
      // Hooks installed again: the library stays, its thread starts afresh.
      dropped_ = false;
      ResetHookKeyState(&hookState_, LocalKeyDown);
    }
    // Velkan's answer to a lost input desktop, and to hooks put back.
    if (hooked_) forget_ = true;
    if (inUse) Switch(true);
    if (watch) {
      Deliver(-1);
      for (int r = 0; r < REMOTE_COUNT; ++r) {
        for (int vk = 0; vk < 256; ++vk) {
          if (remote_[r].held[vk] && !local_.held[vk]) Fail("a key let go while the hooks were lost stays held on a remote PC");
        }
      }
    }
  }

  // Every remote PC accepts: it lines up CapsLock and ScrollLock with this PC.
  void Accept() {
    if (!attempting_) return;
    attempting_ = false;
    connected = 1;
    // The connection's sender, as the first acceptance starts it.
    SenderBegin();
    FanOutStart(1);
    for (int r = 0; r < REMOTE_COUNT; ++r) Control(INPUT_LINK, static_cast<uint32_t>(r), kRemoteSocket[r]);
    Control(INPUT_PEER_VERSION, static_cast<uint16_t>(s_.remoteVersion));
    Control(INPUT_CONNECTED, 0);
    for (Pc& remote : remote_) {
      remote.locks[0] = local_.locks[0];
      remote.locks[2] = local_.locks[2];
    }
    for (int i = 0; i < LOCK_COUNT; ++i) expectedRemote_[i] = remote_[0].locks[i];
    mirroring_ = (s_.select & SELECT_KEYBOARD) != 0 && !QueueHoldsEnd();
    packed_ = SetSetConfig(packed_, 1, HookSettings);
  }

  // A switch-off press or a lock already waits: the attempt ends before it is up.
  bool QueueHoldsEnd() const {
    for (const Posted& message : queue_) {
      if (message.kind == HOOK_POST_SWITCH && message.lParam == SWITCH_END) return true;
      if (message.event == EVENT_LOCK) return true;
    }
    return false;
  }

  // What Velkan's handling did: records to the remote PCs, keys injected here
  // (through the hook, as the system gives them to it), the hook told.
  void Deliver(int origin) {
    for (; sentSeen_ < fakePlatform.sent.size(); ++sentSeen_) {
      const SentRecord& record = fakePlatform.sent[sentSeen_];
      for (int r = 0; r < REMOTE_COUNT; ++r) {
        if (record.socket == kRemoteSocket[r]) Receive(r, record.bytes, origin);
      }
    }
    for (; callsSeen_ < fakePlatform.calls.size(); ++callsSeen_) {
      const std::string& call = fakePlatform.calls[callsSeen_];
      if (call.compare(0, 5, "hook ") == 0) {
        packed_ = SetSetConfig(packed_, call == "hook 1" ? 1 : 0, HookSettings);
      } else if (call.compare(0, 4, "key ") == 0 && injectedSeen_ < fakePlatform.injected.size()) {
        const InjectedKey key = fakePlatform.injected[injectedSeen_++];
        // Velkan's own injection is not the user's press: it counts for the
        // message that made it.
        bool up = (key.flags & INJECT_KEYUP) != 0;
        if (!HookSees()) {
          CountVelkanLocal(local_.Apply(key.vk, key.scan, up), origin);
        } else {
          HookKeyEvent event{key.vk, key.scan, (key.flags & INJECT_EXTENDED) != 0, up, key.extra};
          HookAction action = Decide(event, -1);
          if (!action.swallow) CountVelkanLocal(local_.Apply(key.vk, key.scan, up), origin);
        }
      }
    }
  }

  void CountVelkanLocal(int lock, int origin) {
    if (lock < 0) return;
    if (origin < 0) {
      Fail("Velkan toggled a lock key here on its own");
      return;
    }
    CountLocal(lock, origin);
  }

  // As VelkanR's worker: a KeyRecord is injected (a zero code is dropped), a
  // ByeRecord releases every key it holds.
  void Receive(int r, const std::vector<uint8_t>& bytes, int origin) {
    if (bytes.size() < 3) return;
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0) {
      for (bool& held : remote_[r].held) held = false;
      return;
    }
    if (bytes[0] & 0x80) return;
    if (bytes[1] == 0 || bytes[2] == 0) return;
    int lock = remote_[r].Apply(bytes[1], bytes[2], (bytes[0] & 0x40) != 0);
    if (lock < 0) return;
    if (origin < 0) {
      Fail("a remote PC toggled from no press of this PC");
      return;
    }
    ++origins_[origin].remoteToggles[r];
    CheckOrigin(origins_[origin]);
  }

  // Once Velkan has handled everything, this PC has toggled once per press.
  void CheckLocalLocks() {
    for (int i = 0; i < LOCK_COUNT; ++i) {
      bool expected = s_.localLocks[i] != (presses_[i] % 2 == 1);
      if (local_.locks[i] != expected) {
        failure_ = std::string(kLockName[i]) + " here is not toggled once per press";
        return;
      }
    }
  }

  void CheckRemoteLocks() {
    for (int r = 0; r < REMOTE_COUNT; ++r) {
      for (int i = 0; i < LOCK_COUNT; ++i) {
        if (remote_[r].locks[i] != expectedRemote_[i]) {
          failure_ = std::string(kLockName[i]) + " on a remote PC differs from this PC at the connection's end";
          return;
        }
      }
    }
  }

  void Finish() {
    CheckLocalLocks();
    if (!failure_.empty()) return;
    int held = local_.HeldKey();
    if (held >= 0) {
      char text[64];
      snprintf(text, sizeof text, "key %#x is left held here", held);
      failure_ = text;
      return;
    }
    for (const Pc& remote : remote_) {
      if (remote.HeldKey() >= 0) {
        failure_ = "a key is left held on a remote PC";
        return;
      }
    }
  }
};

inline std::string RunScenario(const Scenario& scenario) {
  Pair pair(scenario);
  return pair.Run();
}

}  // namespace lockpair
