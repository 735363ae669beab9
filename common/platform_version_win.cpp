// The running Windows version as an integer code.
#include "platform_win.h"
#include "version_code.h"

int PlatformVersion() {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;  // 148, the ANSI form
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return 0;
#pragma GCC diagnostic pop
  char servicePack[sizeof info.szCSDVersion + 1];
  memcpy(servicePack, info.szCSDVersion, sizeof info.szCSDVersion);
  servicePack[sizeof info.szCSDVersion] = '\0';
  return VersionCodeFromFields(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                               servicePack);
}
