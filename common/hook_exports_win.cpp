// Resolving the hook library's exports by name, typed by the contract.
#include "hook_contract.h"
#include "platform.h"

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
  if (!all) *exports = HookExports{};
  return all;
}
