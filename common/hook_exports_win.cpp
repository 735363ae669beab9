// Resolving the hook library's exports by name, typed by the contract.
#include "hook_contract.h"
#include "platform_win.h"

template <typename Fn>
static bool Resolve(HMODULE module, const char* name, Fn** fn) {
  *fn = reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *fn != nullptr;
}

bool ResolveHookExports(HINSTANCE__* module, HookExports* exports) {
  bool all = Resolve(module, "SetHook", &exports->SetHook);
  all = Resolve(module, "ResetHook", &exports->ResetHook) && all;
  all = Resolve(module, "SetSet", &exports->SetSet) && all;
  all = Resolve(module, "SetMPos", &exports->SetMPos) && all;
  all = Resolve(module, "getkeyflg", &exports->getkeyflg) && all;
  Resolve(module, "SetSink", &exports->SetSink);
  if (!all) *exports = HookExports{};
  return all;
}

int RehookIfRemoved(HookWatch* watch, const HookExports& exports, HWND__* window, void (*whileUnhooked)()) {
  if (exports.getkeyflg == nullptr || exports.ResetHook == nullptr || exports.SetHook == nullptr) return 0;
  LASTINPUTINFO input = {};
  input.cbSize = sizeof input;
  // The input first: a call made after it is then seen too.
  if (!GetLastInputInfo(&input)) return 0;
  HookCalls calls;
  calls.keyboard = static_cast<uint32_t>(exports.getkeyflg(HOOK_ASK_KEYBOARD_CALLED));
  calls.mouse = static_cast<uint32_t>(exports.getkeyflg(HOOK_ASK_MOUSE_CALLED));
  if (calls.keyboard == 0 || calls.mouse == 0) return 0;
  if (!HooksLookRemoved(watch, calls, input.dwTime, GetTickCount())) return 0;
  exports.ResetHook();
  if (whileUnhooked != nullptr) whileUnhooked();
  // Hooks installed afresh count as called for every input before them.
  return exports.SetHook(window) == 0 ? 1 : 2;
}
