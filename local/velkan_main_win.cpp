// Velkan's entry point: start-up, the message loop and the shutdown after it.
#include "dialog_layout_win.h"
#include "availability_win.h"
#include "forwarding.h"
#include "hook_library_win.h"
#include "key_names.h"
#include "local_state.h"
#include "main_window_win.h"
#include "password_setting.h"
#include "profile_seam.h"
#include "program_version.h"
#include "remote_table.h"
#include "resource.h"
#include "settings_file.h"
#include "settings_unsaved.h"
#include "theme_library_win.h"

#include <commctrl.h>

const char programName[] = "Velkan";
const char programVersionText[] = "Velkan Ver." PROGRAM_VERSION_TEXT;

HMODULE themeModule;
EnableThemeDialogTextureProc enableThemeDialogTexture;

static HANDLE instanceMutex;

constexpr int WINDOW_SIZE = 200;

static void ReleaseInstanceMutex() {
  ReleaseMutex(instanceMutex);
  CloseHandle(instanceMutex);
  instanceMutex = nullptr;
}

// The four small icons of the tray states; 0 is also the class's small icon.
static bool LoadTrayIcons(HINSTANCE instance) {
  const struct {
    int slot;
    int resource;
  } icons[] = {{0, IDI_VELKAN}, {TRAY_CONNECTED, IDI_CONNECTED}, {TRAY_READY, IDI_VELKAN},
               {TRAY_DISABLED, IDI_DISABLED}};
  for (const auto& icon : icons) {
    trayIcons[icon.slot] = static_cast<HICON>(
        LoadImageA(instance, MAKEINTRESOURCEA(icon.resource), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (trayIcons[icon.slot] == nullptr) return false;
  }
  return true;
}

// 0 when the theme library is ready; otherwise its failure has been reported.
static int LoadThemeLibrary() {
  themeModule = LoadLibraryA("Uxtheme.dll");
  if (themeModule == nullptr) {
    ShowMessage("Uxtheme.dllが見つかりませんでした", MB_ICONERROR);
    return 1;
  }
  enableThemeDialogTexture = reinterpret_cast<EnableThemeDialogTextureProc>(
      reinterpret_cast<void*>(GetProcAddress(themeModule, "EnableThemeDialogTexture")));
  if (enableThemeDialogTexture == nullptr) {
    ShowMessage("Uxtheme.dllのバージョンが違います", MB_ICONERROR);
    FreeLibrary(themeModule);
    themeModule = nullptr;
    return 2;
  }
  return 0;
}

// A password the HelloRecord cannot carry would leave every connection
// unanswered without a word; the box says which file to mend.
static void WarnOfUnsendablePassword() {
  if (!PasswordTooLongForHello(PassWord, sizeof PassWord)) return;
  char text[sizeof settingsPath + 128];
  FormatPasswordTooLong(text, sizeof text, settingsPath);
  ShowMessage(text, MB_ICONERROR);
}

// A program folder that takes no file (read-only, protected) would otherwise
// lose every setting without a word; said once, naming the folder.
static void WarnOfUncreatedSettings(bool created) {
  if (created) return;
  char text[sizeof settingsPath + 256];
  FormatSettingsNotCreated(text, sizeof text, settingsPath);
  ShowMessage(text, MB_ICONWARNING);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  instanceMutex = CreateMutexA(nullptr, FALSE, "MIRELOTAZENTORAPLIXELOCAL");
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  HICON classIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_VELKAN));
  if (classIcon == nullptr) return -1;
  if (!LoadTrayIcons(instance)) return -2;
  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_TRAYMENU));
  trayMenu = menu != nullptr ? GetSubMenu(menu, 0) : nullptr;
  if (trayMenu == nullptr) return -3;

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = classIcon;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = programName;
  windowClass.hIconSm = trayIcons[0];
  if (RegisterClassExA(&windowClass) == 0) return 0;

  BuildKeyNameTable();
  ResetLocalState();
  ResetForwarding();
  FormSettingsPath(SETTINGS_PATH_MAX);
  const bool settingsCreated = PrepareSettings();
  InitCommonControls();
  platformVersion = PlatformVersion();

  if (platformVersion >= 2510 && LoadThemeLibrary() != 0) {
    ReleaseInstanceMutex();
    return -1;
  }
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 0), &winsock) != 0) {
    ShowMessage("WinSockの初期化に失敗しました", MB_ICONERROR);
    ReleaseInstanceMutex();
    return -1;
  }
  if (gethostname(localName, sizeof localName) != 0) {
    ShowMessage("このＰＣのコンピュータ名の取得に失敗しました", MB_ICONERROR);
    ReleaseInstanceMutex();
    return -1;
  }
  localName[sizeof localName - 1] = '\0';

  ResetRemoteRuntime();
  HookSettings[HOOK_BYTE_FIXED] = 16;
  ReadScreenSize();

  mainWindow = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TRANSPARENT, programName, programName,
                               WS_POPUP | WS_SYSMENU, 0, 0, WINDOW_SIZE, WINDOW_SIZE, nullptr,
                               nullptr, instance, nullptr);
  if (mainWindow == nullptr) return -1;
  SetWindowPos(mainWindow, HWND_TOPMOST, 0, 0, WINDOW_SIZE, WINDOW_SIZE, SWP_HIDEWINDOW);
  CentreOnDesktopMove(mainWindow);
  ShowWindow(mainWindow, SW_HIDE);
  UpdateWindow(mainWindow);

  bool hookFailed = false;
  if (!(HookSettings[HOOK_BYTE_SELECT] & SELECT_DISABLED)) {
    switch (LoadHookLibrary()) {
      case HOOK_LOADED:
        break;
      case HOOK_EXPORT_MISSING:
        WSACleanup();
        ReleaseInstanceMutex();
        return -1;
      default:
        // The teardown removes the icon and posts the quit message.
        SendMessageA(mainWindow, WM_DESTROY, 0, 0);
        hookFailed = true;
        break;
    }
  }
  if (!hookFailed) {
    WarnOfUncreatedSettings(settingsCreated);
    WarnOfUnsendablePassword();
  }
  if (!hookFailed && StartReChk == 1) {
    RunAvailabilityCheck();
    HookSettings[HOOK_BYTE_COUNT] = reachableCount;
  }

  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }

  if (hookLoaded) {
    // The hooks went with the teardown; nothing may call into the library now.
    FreeLibrary(hookModule);
    hookModule = nullptr;
    hookLoaded = 0;
  }
  if (themeModule != nullptr) FreeLibrary(themeModule);
  ReleaseInstanceMutex();
  if (WSACleanup() != 0) {
    ShowMessage("WinSockの終了処理に失敗しました", MB_ICONERROR);
    return -1;
  }
  return static_cast<int>(message.wParam);
}
