// boxes: every visible dialog window of class #32770 with its caption, its message
// text (static control 0xFFFF) and the kind of its icon.
//
// The icon handle of another process cannot be read under Wine, so the kind is
// found by its picture: the icon control's pixels on the screen are compared with
// the system icons drawn in this process on the same background.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui.h"

namespace {

constexpr int MAX_SIDE = 128;

struct Picture {
  int width, height;
  DWORD pixels[MAX_SIDE * MAX_SIDE];  // 0x00RRGGBB, top-down
};

HWND FindIconControl(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32];
    if (!GetClassNameW(child, className, 32) || _wcsicmp(className, L"Static") != 0) continue;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) return child;
  }
  return nullptr;
}

// Copies a rectangle of the screen.
bool CaptureScreen(const RECT& rect, Picture* picture) {
  picture->width = rect.right - rect.left;
  picture->height = rect.bottom - rect.top;
  if (picture->width <= 0 || picture->height <= 0 || picture->width > MAX_SIDE ||
      picture->height > MAX_SIDE)
    return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture->width;
  info.bmiHeader.biHeight = -picture->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, picture->width, picture->height, screen, rect.left, rect.top,
                SRCCOPY) != FALSE;
    GdiFlush();
    memcpy(picture->pixels, bits, static_cast<size_t>(picture->width) * picture->height * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// Draws `icon` at (x, y) with the given size over a plain background.
void Render(HICON icon, int width, int height, int x, int y, int drawWidth, int drawHeight,
            DWORD background, Picture* picture) {
  picture->width = width;
  picture->height = height;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC memory = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  DWORD* p = static_cast<DWORD*>(bits);
  for (int i = 0; i < width * height; ++i) p[i] = background;
  if (icon) DrawIconEx(memory, x, y, icon, drawWidth, drawHeight, 0, nullptr, DI_NORMAL);
  GdiFlush();
  memcpy(picture->pixels, bits, static_cast<size_t>(width) * height * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Mean absolute difference per colour channel, 0 to 255.
double Difference(const Picture& a, const Picture& b) {
  long long total = 0;
  int n = a.width * a.height;
  for (int i = 0; i < n; ++i) {
    DWORD x = a.pixels[i], y = b.pixels[i];
    for (int shift = 0; shift < 24; shift += 8)
      total += abs(static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF));
  }
  return n ? static_cast<double>(total) / (3.0 * n) : 255.0;
}

struct IconKind {
  const char* name;
  LPCWSTR id;
};

const IconKind iconKinds[] = {
    {"error", MAKEINTRESOURCEW(32513)},     // IDI_HAND
    {"warning", MAKEINTRESOURCEW(32515)},   // IDI_EXCLAMATION
    {"info", MAKEINTRESOURCEW(32516)},      // IDI_ASTERISK
    {"question", MAKEINTRESOURCEW(32514)},  // IDI_QUESTION
};

// The best match among the system icons, "none" for an empty control, "unknown"
// when nothing is close.
const char* MatchIcon(const Picture& shot) {
  DWORD background = shot.pixels[0];
  static Picture drawn;
  Render(nullptr, shot.width, shot.height, 0, 0, 0, 0, background, &drawn);
  double best = Difference(shot, drawn);
  if (best < 2.0) return "none";
  const char* bestName = "unknown";
  int iconWidth = GetSystemMetrics(SM_CXICON), iconHeight = GetSystemMetrics(SM_CYICON);
  for (const IconKind& kind : iconKinds) {
    HICON icon = LoadIconW(nullptr, kind.id);
    // The control may draw the icon at its own size, stretched, or centred.
    const int placements[3][4] = {
        {0, 0, iconWidth, iconHeight},
        {0, 0, shot.width, shot.height},
        {(shot.width - iconWidth) / 2, (shot.height - iconHeight) / 2, iconWidth, iconHeight},
    };
    for (const auto& place : placements) {
      Render(icon, shot.width, shot.height, place[0], place[1], place[2], place[3], background,
             &drawn);
      double difference = Difference(shot, drawn);
      if (difference < best) {
        best = difference;
        bestName = kind.name;
      }
    }
  }
  return best < 40.0 ? bestName : "unknown";
}

// True when a visible window above `box` covers part of `rect`.
bool Covered(HWND box, const RECT& rect) {
  for (HWND above = GetWindow(box, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindowVisible(above)) continue;
    RECT other, overlap;
    if (GetWindowRect(above, &other) && IntersectRect(&overlap, &other, &rect)) return true;
  }
  return false;
}

// Looks at the icon until two looks agree on a kind: a box that has just appeared
// or come up may not be painted yet. The control holds an icon, so a plain
// picture means "not painted yet" too; on a loaded machine that can last longer
// than a few looks, so it is waited out for up to three seconds.
const char* LookAtIcon(const RECT& rect) {
  static Picture shot;
  const char* previous = "";
  const char* kind = "unknown";
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (attempt > 0) Sleep(15);
    if (!CaptureScreen(rect, &shot)) return "unknown";
    kind = MatchIcon(shot);
    bool blank = strcmp(kind, "none") == 0, unknown = strcmp(kind, "unknown") == 0;
    if (strcmp(kind, previous) == 0 && !blank && !unknown) return kind;
    if (unknown && attempt >= 20) return kind;
    previous = kind;
  }
  return kind;
}

void Raise(HWND box) {
  SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// `raised` tells that a box below this one was brought up: this one then comes up
// too, so that the stacking ends as it was.
const char* IconKindOf(HWND box, bool* raised) {
  if (*raised) Raise(box);
  HWND control = FindIconControl(box);
  if (!control || !IsWindowVisible(control)) return "none";
  DWORD_PTR icon = 0;
  if (!SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon) || !icon)
    return "none";
  RECT rect;
  GetWindowRect(control, &rect);
  if (Covered(box, rect)) {
    // Boxes open at the same place: bring this one up for the look. The boxes are
    // looked at from the bottom up.
    Raise(box);
    *raised = true;
    Sleep(40);
    if (Covered(box, rect)) return "unknown";
  }
  return LookAtIcon(rect);
}

constexpr int MAX_BOXES = 64;
HWND boxes[MAX_BOXES];
int boxCount;

BOOL CALLBACK CollectBox(HWND window, LPARAM) {
  wchar_t className[32];
  if (!GetClassNameW(window, className, 32) || wcscmp(className, L"#32770") != 0) return TRUE;
  if (!IsWindowVisible(window)) return TRUE;
  if (boxCount < MAX_BOXES) boxes[boxCount++] = window;
  return TRUE;
}

void OutTextOf(HWND window) {
  static wchar_t text[32768];
  text[0] = 0;
  DWORD_PTR got = 0;
  if (window)
    SendMessageTimeoutW(window, WM_GETTEXT, 32768, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &got);
  text[32767] = 0;
  OutWide(text);
}

}  // namespace

// boxes: hwnd caption text icon foreground topmost, one line per dialog window,
// topmost first; foreground 1 for the foreground window, topmost 1 for a window
// kept above the others (WS_EX_TOPMOST).
int CmdBoxes(int, char**) {
  boxCount = 0;
  EnumWindows(CollectBox, 0);
  const char* kinds[MAX_BOXES];
  bool raised = false;
  for (int i = boxCount - 1; i >= 0; --i) kinds[i] = IconKindOf(boxes[i], &raised);
  for (int i = 0; i < boxCount; ++i) {
    OutHwnd(boxes[i]);
    OutTab();
    OutTextOf(boxes[i]);
    OutTab();
    OutTextOf(GetDlgItem(boxes[i], 0xFFFF));
    OutTab();
    OutText(kinds[i]);
    OutRaw("\t%d\t%d", boxes[i] == GetForegroundWindow() ? 1 : 0,
           (GetWindowLongW(boxes[i], GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? 1 : 0);
    OutEnd();
  }
  return 0;
}
