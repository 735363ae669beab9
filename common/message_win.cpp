// Messages to the user.
#include "platform.h"

void ShowMessage(const char* text, UINT icon) {
  MessageBoxA(nullptr, text, programName, MB_OK | icon);
}
