// Loading and calling the hook library Velkan.dll.
#include "hook_library.h"

#include "local_state.h"
#include "main_window.h"
#include "settings_file.h"

HMODULE hookModule;
SetHookProc SetHook;
ResetHookProc ResetHook;
SetSetProc SetSet;
SetMPosProc SetMPos;
GetKeyFlgProc getkeyflg;

constexpr unsigned HIGHEST_HOOK_VERSION = 202;

template <typename Proc>
static bool Resolve(const char* name, Proc* proc) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(hookModule, name)));
  return *proc != nullptr;
}

static void ForgetHookLibrary() {
  if (hookModule != nullptr) FreeLibrary(hookModule);
  hookModule = nullptr;
  SetHook = nullptr;
  ResetHook = nullptr;
  SetSet = nullptr;
  SetMPos = nullptr;
  getkeyflg = nullptr;
}

int LoadHookLibrary() {
  hookModule = LoadLibraryA("Velkan.dll");
  if (hookModule == nullptr) {
    ShowMessage("Velkan.dllが見つかりませんでした", MB_ICONERROR);
    return HOOK_NOT_FOUND;
  }
  if (!Resolve("SetHook", &SetHook) || !Resolve("ResetHook", &ResetHook) ||
      !Resolve("SetSet", &SetSet) || !Resolve("SetMPos", &SetMPos) ||
      !Resolve("getkeyflg", &getkeyflg)) {
    ShowMessage("Velkan.dllのバージョンが違います", MB_ICONERROR);
    ForgetHookLibrary();
    return HOOK_EXPORT_MISSING;
  }
  if (SetHook(mainWindow) != 0) {
    ShowMessage("フックに失敗しましたので終了します\n\n再度Velkanを起動させてください", MB_ICONERROR);
    ForgetHookLibrary();
    return HOOK_NOT_HOOKED;
  }
  hookLoaded = 1;
  SetSet(connected, 0, HookSettings);
  if (static_cast<unsigned>(getkeyflg(0)) > HIGHEST_HOOK_VERSION) {
    ShowMessage("Velkan.dllのバージョンが違います", MB_ICONERROR);
    return HOOK_TOO_NEW;
  }
  return HOOK_LOADED;
}

void UnloadHookLibrary() {
  if (hookLoaded && ResetHook != nullptr) ResetHook();
  ForgetHookLibrary();
  hookLoaded = 0;
}

void TellHookLibrary(unsigned char isConnected) {
  if (hookLoaded && SetSet != nullptr) SetSet(isConnected, 0, HookSettings);
}
