// Messages to the user.
#include "platform_win.h"

// A box of a program without a visible window would otherwise open behind the
// window in use, where nobody sees that it waits for its OK. For a box without
// owner, system-modal means only topmost as well (nothing else is disabled); some
// systems give the topmost style only through that form.
constexpr UINT BOX_PLACEMENT = MB_SETFOREGROUND | MB_TOPMOST | MB_SYSTEMMODAL;
constexpr int WIDE_BOX_TEXT = 1024;

void ShowMessage(const char* text, UINT icon) {
  if (AnsiIsJapanese()) {
    MessageBoxA(nullptr, text, programName, MB_OK | icon | BOX_PLACEMENT);
    return;
  }
  wchar_t wideText[WIDE_BOX_TEXT];
  wchar_t wideCaption[64];
  WideFrom932(text, wideText, WIDE_BOX_TEXT);
  WideFrom932(programName, wideCaption, 64);
  MessageBoxW(nullptr, wideText, wideCaption, MB_OK | icon | BOX_PLACEMENT);
}
