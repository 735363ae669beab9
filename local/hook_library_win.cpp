// Loading and calling the hook library Velkan.dll.
#include "hook_library_win.h"

#include "local_state.h"
#include "main_window_win.h"
#include "sender.h"
#include "settings_dialog_win.h"
#include "settings_file.h"

HMODULE hookModule;
HookExports hookExports;

static void ForgetHookLibrary() {
  if (hookModule != nullptr) FreeLibrary(hookModule);
  hookModule = nullptr;
  hookExports = HookExports{};
}

int LoadHookLibrary() {
  hookModule = LoadLibraryA("Velkan.dll");
  if (hookModule == nullptr) {
    ShowMessage("Velkan.dllが見つかりませんでした", MB_ICONERROR);
    return HOOK_NOT_FOUND;
  }
  if (!ResolveHookExports(hookModule, &hookExports)) {
    ShowMessage("Velkan.dllのバージョンが違います", MB_ICONERROR);
    ForgetHookLibrary();
    return HOOK_EXPORT_MISSING;
  }
  if (hookExports.SetHook(mainWindow) != 0) {
    ShowMessage("フックに失敗しましたので終了します\n\n再度Velkanを起動させてください", MB_ICONERROR);
    ForgetHookLibrary();
    return HOOK_NOT_HOOKED;
  }
  hookLoaded = 1;
  // Key and mouse events go straight to the sender's queue, not through the
  // GUI thread's messages.
  if (hookExports.SetSink != nullptr) hookExports.SetSink(TakeHookInput);
  TellHookLibrary(connected);
  if (static_cast<unsigned>(hookExports.getkeyflg(0)) > HOOK_VERSION_MAX) {
    ShowMessage("Velkan.dllのバージョンが違います", MB_ICONERROR);
    return HOOK_TOO_NEW;
  }
  return HOOK_LOADED;
}

void RemoveHooks() {
  if (hookLoaded && hookExports.ResetHook != nullptr) hookExports.ResetHook();
}

void UnloadHookLibrary() {
  RemoveHooks();
  ForgetHookLibrary();
  hookLoaded = 0;
}

static void HandOverSettings(unsigned char isConnected) {
  if (hookLoaded && hookExports.SetSet != nullptr) hookExports.SetSet(isConnected, 0, HookSettings);
}

void TellHookLibraryNoHotkey(unsigned char isConnected) {
  const uint8_t hotkey = HookSettings[HOOK_BYTE_HOTKEY];
  HookSettings[HOOK_BYTE_HOTKEY] = 0;
  HandOverSettings(isConnected);
  HookSettings[HOOK_BYTE_HOTKEY] = hotkey;
}

void TellHookLibrary(unsigned char isConnected) {
  // The capture field of an open settings dialog takes the keys, so the
  // library knows no hotkey until the dialog has closed.
  if (SettingsDialogWindow() != nullptr) {
    TellHookLibraryNoHotkey(isConnected);
  } else {
    HandOverSettings(isConnected);
  }
}
