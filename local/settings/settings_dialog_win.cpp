// The settings dialog IDD_SETTINGS: the hotkey, its modifiers, what is
// mirrored, the options and the remote PC list, edited on a working copy that
// only OK compares, applies and saves.
#include "settings_dialog_win.h"

#include <commctrl.h>
#include <stdio.h>

#include "availability_win.h"
#include "connection_control_win.h"
#include "dialog_layout_win.h"
#include "hook_library_win.h"
#include "hotkey_text.h"
#include "list_box.h"
#include "local_state.h"
#include "main_window_win.h"
#include "name_list.h"
#include "pending_settings.h"
#include "profile_seam.h"
#include "program_version.h"
#include "remote_table.h"
#include "resource.h"
#include "settings_draft.h"
#include "settings_file.h"
#include "settings_layout.h"
#include "settings_unsaved.h"
#include "theme_library_win.h"

// One run of the settings dialog: its windows, the procedures its two fields
// had before the dialog's own replaced them, the scale it is laid out at, and
// the working copy it edits. OpenSettings holds it for the run; the dialog
// window keeps a pointer to it, where its procedures and those of its fields find it.
struct SettingsDialog {
  HWND dialog = nullptr;
  HWND captureField = nullptr;
  HWND hotkeyDisplay = nullptr;
  HWND nameField = nullptr;
  WNDPROC previousCaptureProc = nullptr;
  WNDPROC previousNameProc = nullptr;
  DpiScale scale = {1.0, 1.0};
  // OK's box has no owner, so the dialog stays clickable under it; while it is
  // up the dialog takes no command, or a second OK would show a second box and
  // write the file twice (README, Conventions: boxes run nested message loops).
  bool okBoxOpen = false;
  SettingsDraft draft;
};

// The run under way, null while no dialog is open: how the main window finds it.
static SettingsDialog* openSettings;

HWND SettingsDialogWindow() { return openSettings != nullptr ? openSettings->dialog : nullptr; }

static SettingsDialog* RunOf(HWND dialog) {
  return reinterpret_cast<SettingsDialog*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

constexpr int THEME_TAB_TEXTURE = 6;  // ETDT_ENABLE | ETDT_USETABTEXTURE
constexpr int FULL_WIDTH_CAPACITY = 16;

// The controls shown whenever the page's tab is selected.
static const int pageControls[] = {
    IDC_SET_LIST,         IDC_SET_NAME,         IDC_SET_LIST_CAPTION,    IDC_SET_NAME_HINT,
    IDC_SET_ENTER_HINT,   IDC_SET_DELETE,       IDC_SET_SOUND,           IDC_SET_CHANGE,
    IDC_SET_UP,           IDC_SET_START_OFF,    IDC_SET_LEFT_CLICK,      IDC_SET_START_CHECK,
    IDC_SET_MULTI_DISPLAY, IDC_SET_MIRROR_GROUP, IDC_SET_MIRROR_BOTH,    IDC_SET_MIRROR_KEYBOARD,
    IDC_SET_MIRROR_MOUSE, IDC_SET_HOTKEY_CAPTURE, IDC_SET_HOTKEY_DISPLAY, IDC_SET_HOTKEY_CAPTION,
    IDC_SET_MODIFIER_CAPTION, IDC_SET_CTRL,     IDC_SET_SHIFT,           IDC_SET_ALT,
};

// text through the locale's full-width mapping, into out (capacity bytes).
static void ToFullWidth(const char* text, char* out, int capacity) {
  const int length = lstrlenA(text);
  int room = 2 * length < capacity - 1 ? 2 * length : capacity - 1;
  int written = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_FULLWIDTH, text, length, out, room);
  out[written > 0 ? written : 0] = '\0';
}

static HWND List(HWND dialog) { return GetDlgItem(dialog, IDC_SET_LIST); }

static int SelectedLine(HWND dialog) {
  return static_cast<int>(SendMessageA(List(dialog), LB_GETCURSEL, 0, 0));
}

// Registers what the name field holds (at most 259 bytes are read).
static void CommitEntry(SettingsDialog& run) {
  char text[ENTRY_TEXT_BYTES];
  GetWindowTextA(run.nameField, text, sizeof text);
  text[sizeof text - 1] = '\0';
  const ListUpdate update = CommitEntryText(run.draft, text);
  if (update.clearField) SetWindowTextA(run.nameField, "");
  ApplyListUpdate(run.draft, update);
}

// Stores the key code of every key pressed in the capture field as the pending
// hotkey and shows its name; no key or character reaches the field itself.
static LRESULT CALLBACK HotkeyCaptureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SettingsDialog& run = *RunOf(GetParent(window));
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const uint8_t code = KeyCodeFromKeyMessage(static_cast<uint32_t>(lParam));
      run.draft.PendingSettings.hotkey = code;
      char text[HOTKEY_TEXT_BYTES];
      FormatHotkeyText(code, text, sizeof text);
      SetWindowTextA(run.hotkeyDisplay, text);
      return 0;
    }
    case WM_CHAR:
      return 0;  // nothing is ever typed into the capture field
    default:
      return CallWindowProcA(run.previousCaptureProc, window, message, wParam, lParam);
  }
}

// Marks the entry as typed (EntryDirty) on every character and on Delete.
static LRESULT CALLBACK NameFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SettingsDialog& run = *RunOf(GetParent(window));
  if (message == WM_CHAR || (message == WM_KEYDOWN && wParam == VK_DELETE)) run.draft.EntryDirty = 1;
  return CallWindowProcA(run.previousNameProc, window, message, wParam, lParam);
}

static void Check(HWND dialog, int id, bool on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

static void PlaceControl(const SettingsDialog& run, const LayoutBox& box) {
  PlaceScaledBox(GetDlgItem(run.dialog, box.id), box, run.scale);
}

static void LayOut(const SettingsDialog& run) {
  // The tab control and the two buttons follow the dialog's own size.
  const int pageEnd = settingsLayoutCount - 3;
  for (int i = 0; i < pageEnd; ++i) PlaceControl(run, settingsLayout[i]);
  const LayoutBox size = ScaledBox(settingsDialogBox, run.scale);
  SetWindowPos(run.dialog, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER);
  for (int i = pageEnd; i < settingsLayoutCount; ++i) PlaceControl(run, settingsLayout[i]);
  CentreOnDesktopAndShow(run.dialog);
  SetForegroundWindow(run.dialog);
}

// The run is kept in the dialog before any field gets the dialog's procedure.
static void InitSettingsDialog(HWND dialog, SettingsDialog& run) {
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&run));
  run.scale = ReadDpiScale();
  run.dialog = dialog;

  if (platformVersion >= 2510 && enableThemeDialogTexture != nullptr)
    enableThemeDialogTexture(dialog, THEME_TAB_TEXTURE);

  HWND tab = GetDlgItem(dialog, IDC_SET_TAB);
  char tabText[] = " ローカルＰＣ用設定 ";
  TCITEMA item = {};
  item.mask = TCIF_TEXT;
  item.pszText = tabText;
  SendMessageA(tab, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  SetWindowPos(tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  run.captureField = CreateWindowExA(0, "EDIT", "ここをクリック後キーを押す", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                     dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SET_HOTKEY_CAPTURE)),
                                     GetModuleHandleA(nullptr), nullptr);
  SendMessageA(run.captureField, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  run.hotkeyDisplay = GetDlgItem(dialog, IDC_SET_HOTKEY_DISPLAY);
  run.previousCaptureProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(run.captureField, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HotkeyCaptureProc)));

  char text[HOTKEY_TEXT_BYTES];
  FormatHotkeyText(HookSettings[HOOK_BYTE_HOTKEY], text, sizeof text);
  SetWindowTextA(run.hotkeyDisplay, text);

  run.nameField = GetDlgItem(dialog, IDC_SET_NAME);
  run.previousNameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(run.nameField, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NameFieldProc)));

  char capacity[8], wide[FULL_WIDTH_CAPACITY], caption[64];
  snprintf(capacity, sizeof capacity, "%d", MAX_REMOTES);
  ToFullWidth(capacity, wide, sizeof wide);
  snprintf(caption, sizeof caption, "\n操作するリモートＰＣ（最大%s台）", wide);
  SetDlgItemTextA(dialog, IDC_SET_LIST_CAPTION, caption);
  SetDlgItemTextA(dialog, IDC_SET_NAME_HINT, "ＰＣ名 （ネットワークコンピュータ名）\nＩＰアドレスは指定しないでください");

  const uint8_t select = HookSettings[HOOK_BYTE_SELECT];
  Check(dialog, IDC_SET_SOUND, (select & SELECT_SOUND) != 0);
  Check(dialog, IDC_SET_START_OFF, (select & SELECT_DISABLED) != 0);
  const int radio = MirrorRadioFor(select);
  if (radio != 0) Check(dialog, radio, true);

  SetDlgItemTextA(dialog, IDC_SET_LEFT_CLICK, "タスクトレイアイコン左クリックで接続ＯＮ・ＯＦＦ");
  SetDlgItemTextA(dialog, IDC_SET_START_CHECK, "起動時リモートＰＣ起動チェック（接続時起動チェックなし）");
  SetDlgItemTextA(dialog, IDC_SET_MULTI_DISPLAY, "マルチディスプレイを使用する");
  Check(dialog, IDC_SET_LEFT_CLICK, LeftClickOnOff == 1);
  Check(dialog, IDC_SET_START_CHECK, StartReChk == 1);
  Check(dialog, IDC_SET_MULTI_DISPLAY, MultiDisplay == 1);

  const uint8_t modifiers = HookSettings[HOOK_BYTE_MODIFIERS];
  Check(dialog, IDC_SET_CTRL, (modifiers & HOTKEY_CTRL) != 0);
  Check(dialog, IDC_SET_SHIFT, (modifiers & HOTKEY_SHIFT) != 0);
  Check(dialog, IDC_SET_ALT, (modifiers & HOTKEY_ALT) != 0);

  LayOut(run);
  ApplyListUpdate(run.draft, FillList(run.draft));
}

static void PaintVersion(HWND dialog, DpiScale scale) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  HFONT font = CreateFontA(Scaled(14, scale.x), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN,
                           "ＭＳ ゴシック");
  HGDIOBJ previous = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  const LayoutBox at = ScaledBox(settingsVersionLabel, scale);
  static const char version[] = "Ver." PROGRAM_VERSION_TEXT;
  TextOutA(dc, at.x, at.y, version, static_cast<int>(sizeof version - 1));
  SelectObject(dc, previous);
  DeleteObject(font);
  EndPaint(dialog, &paint);
}

static void ShowPage(HWND dialog, const NMHDR* header) {
  if (SendMessageA(header->hwndFrom, TCM_GETCURSEL, 0, 0) != 0) return;
  for (int id : pageControls) ShowWindow(GetDlgItem(dialog, id), SW_SHOW);
}

static void ShowOkBox(SettingsDialog& run, const char* text, UINT icon) {
  run.okBoxOpen = true;
  ShowMessage(text, icon);
  run.okBoxOpen = false;
}

static void OnOk(SettingsDialog& run) {
  if (run.draft.EntryDirty) {
    CommitEntry(run);
    return;
  }
  if (!PendingDiffersFromLive(run.draft)) {
    ShowOkBox(run, "設定の変更はありませんでした", 0);
    EndDialog(run.dialog, IDOK);
    return;
  }
  // The box says whether the file kept the change, so it follows the save; the
  // change is in force for this run either way.
  ApplyDraft(run.draft);
  if (SaveSettings(false)) {
    ShowOkBox(run, "設定を変更しました", 0);
  } else {
    char text[sizeof settingsPath + 256];
    FormatSettingsNotSaved(text, sizeof text, settingsPath);
    ShowOkBox(run, text, MB_ICONERROR);
  }
  EndDialog(run.dialog, IDOK);
}

static void OnCommand(SettingsDialog& run, int id) {
  if (run.okBoxOpen) return;
  HWND dialog = run.dialog;
  switch (id) {
    case IDOK:
      OnOk(run);
      return;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return;
    case IDC_SET_CHANGE: {
      char name[NAME_SLOT];
      if (ChooseLineForChange(run.draft, SelectedLine(dialog), name, sizeof name))
        SetWindowTextA(run.nameField, name);
      return;
    }
    case IDC_SET_DELETE:
      ApplyListUpdate(run.draft, DeleteLine(run.draft, SelectedLine(dialog)));
      return;
    case IDC_SET_UP:
      ApplyListUpdate(run.draft, MoveLineUp(run.draft, SelectedLine(dialog)));
      return;
    default:
      ApplyOptionClick(run.draft, id, IsDlgButtonChecked(dialog, id) == BST_CHECKED);
      return;
  }
}

// The fields get their own procedures back before they go.
static void GiveBackFieldProcs(SettingsDialog& run) {
  if (run.captureField != nullptr && run.previousCaptureProc != nullptr)
    SetWindowLongPtrA(run.captureField, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(run.previousCaptureProc));
  if (run.nameField != nullptr && run.previousNameProc != nullptr)
    SetWindowLongPtrA(run.nameField, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(run.previousNameProc));
  run.captureField = run.nameField = run.hotkeyDisplay = nullptr;
  run.previousCaptureProc = run.previousNameProc = nullptr;
}

static INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitSettingsDialog(dialog, *reinterpret_cast<SettingsDialog*>(lParam));
    return TRUE;  // the focus goes to the first tab stop, the name field
  }
  SettingsDialog* run = RunOf(dialog);
  if (run == nullptr) return FALSE;  // a message before WM_INITDIALOG
  switch (message) {
    case WM_PAINT:
      PaintVersion(dialog, run->scale);
      break;
    case WM_NOTIFY:
      ShowPage(dialog, reinterpret_cast<const NMHDR*>(lParam));
      break;
    case WM_COMMAND:
      OnCommand(*run, LOWORD(wParam));
      break;
    case WM_DESTROY:
      GiveBackFieldProcs(*run);
      break;
  }
  return FALSE;
}

int OpenSettings() {
  // A connect under way would become a connection while the dialog is open,
  // with the library knowing no hotkey to end it.
  if (ConnectionInUse()) {
    ShowMessage("リモートＰＣを操作中は設定できません", MB_ICONEXCLAMATION);
    return 0;
  }
  SettingsDialog run;
  TakeLiveSettings(run.draft);
  // While the dialog is open the library knows no hotkey.
  TellHookLibraryNoHotkey(0);

  openSettings = &run;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETTINGS), nullptr,
                                   SettingsDialogProc, reinterpret_cast<LPARAM>(&run));
  openSettings = nullptr;
  if (result != IDOK && result != IDCANCEL) {
    // Shown once; the tray opens it again when asked.
    ShowMessage("設定画面を開けませんでした", MB_ICONERROR);
  }

  if (run.draft.SettingsApplied) {
    // A connection the library started meanwhile (a screen edge) is ended: a
    // changed list re-counts and resets the table its sockets live in, and
    // changed options (what is mirrored, the screen extent) would not match
    // what it started with.
    EndConnectionForNewSettings();
    RecountRemotes();
  }
  // Nothing changed: such a connection goes on, in the table as it was.
  if (run.draft.ListChanged && checkDone == 1 && StartReChk == 1) {
    ShowMessage("リモートＰＣの登録情報が変更されました\n\nリモートＰＣの起動チェックを再度行います", 0);
    checkDone = 0;
    RunAvailabilityCheck();
    HookSettings[HOOK_BYTE_COUNT] = reachableCount;
  }
  TellHookLibrary(connected);
  return static_cast<int>(result);
}
