// VelkanR's entry point: start-up in its fixed order, the message loop, the end.
#include "inject_input.h"
#include "password_setting.h"
#include "program_version.h"
#include "remote_state_win.h"
#include "settings_unsaved.h"
#include "resource.h"

const char programName[] = "VelkanR";
const char programVersionText[] = "VelkanR Ver." PROGRAM_VERSION_TEXT;

HWND mainWindow;
HMENU trayMenu;
int platformVersion;

static HICON LoadSmallIcon(HINSTANCE instance, int id) {
  return static_cast<HICON>(
      LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
}

// A program folder that takes no file (read-only, protected): said once,
// naming the folder, since nothing set by hand could be kept there either.
static void WarnOfUncreatedSettings(bool created) {
  if (created) return;
  char text[sizeof settingsPath + 256];
  FormatSettingsNotCreated(text, sizeof text, settingsPath);
  ShowMessage(text, MB_ICONWARNING);
}

// No HelloRecord can carry such a password, so every connection would be
// dropped without a word; the box says which file to mend.
static void WarnOfUnsendablePassword() {
  if (!PasswordTooLongForHello(configuredPassword, sizeof configuredPassword)) return;
  char text[sizeof settingsPath + 128];
  FormatPasswordTooLong(text, sizeof text, settingsPath);
  ShowMessage(text, MB_ICONERROR);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CreateMutexA(nullptr, FALSE, "MIRELOTAZENTORAPLIXEREMOTE");
  if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

  HICON largeIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_REMOTE));
  if (largeIcon == nullptr) return -1;
  // The small icons of the tray states; 0 is also the class's small icon.
  static const struct {
    int slot;
    int resource;
  } smallIcons[] = {{0, IDI_REMOTE}, {TRAY_ACCEPTED, IDI_REMOTE}, {TRAY_WAITING, IDI_WAITING},
                    {TRAY_OFF, IDI_OFF}};
  for (const auto& icon : smallIcons) {
    trayIcons[icon.slot] = LoadSmallIcon(instance, icon.resource);
    if (trayIcons[icon.slot] == nullptr) return -2;
  }
  HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_TRAY_MENU));
  if (menu == nullptr) return -3;
  trayMenu = GetSubMenu(menu, 0);

  WNDCLASSEXA windowClass;
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = largeIcon;
  windowClass.hIconSm = trayIcons[0];
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = programName;
  if (!RegisterClassExA(&windowClass)) return 0;

  FormSettingsPath(SETTINGS_PATH_MAX);
  const bool settingsCreated = LoadSettings();
  platformVersion = PlatformVersion();

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) {
    ShowMessage("WinSockの初期化に失敗しました", MB_ICONERROR);
    return -1;
  }
  char computerName[255];
  if (gethostname(computerName, sizeof computerName) != 0) {
    ShowMessage("このＰＣのコンピュータ名の取得に失敗しました", MB_ICONERROR);
    return -1;
  }
  senderWidth = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
  senderHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));

  HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TRANSPARENT, programName, programName,
                                WS_POPUP | WS_SYSMENU, 0, 0, 2, 2, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) return -1;
  mainWindow = window;
  ShowWindow(window, SW_HIDE);
  UpdateWindow(window);

  PrepareSoundOutput();
  // Before the first connection can be accepted: a proof that comes while
  // the key is still being derived waits for it.
  StartLinkKey();
  if (!listeningOff && StartListening() != 0) {
    ShowMessage("接続待ちに失敗しました\n\n終了します", MB_ICONERROR);
    SendMessageA(window, WM_DESTROY, 0, 0);
  } else {
    WarnOfUncreatedSettings(settingsCreated);
    WarnOfUnsendablePassword();
  }

  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  EndLinkKey();
  if (WSACleanup() != 0) {
    ShowMessage("WinSockの終了処理に失敗しました", MB_ICONERROR);
    return -1;
  }
  return static_cast<int>(message.wParam);
}
