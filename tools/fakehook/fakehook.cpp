// Stand-ins for Velkan.dll that Velkan must refuse: built once with one export
// left out (FAKEHOOK_NO_SETMPOS), once reporting a version above the highest
// Velkan takes (FAKEHOOK_VERSION) and once failing to hook
// (FAKEHOOK_SETHOOK_RESULT). They install no hooks and post nothing. The
// recording one (FAKEHOOK_RECORD) writes every SetSet call as a line of
// setset.log in the current folder: connected, zero and the five bytes.
#include <stdio.h>
#include <windows.h>

#include "hook_contract.h"

#ifndef FAKEHOOK_VERSION
#define FAKEHOOK_VERSION 202
#endif
#ifndef FAKEHOOK_SETHOOK_RESULT
#define FAKEHOOK_SETHOOK_RESULT 0
#endif

extern "C" {

SetHookFn SetHook;
ResetHookFn ResetHook;
SetSetFn SetSet;
SetMPosFn SetMPos;
GetKeyFlgFn getkeyflg;

__declspec(dllexport) int SetHook(HWND window) {
  (void)window;
  return FAKEHOOK_SETHOOK_RESULT;
}

__declspec(dllexport) int ResetHook() { return 0; }

__declspec(dllexport) int SetSet(unsigned char connected, unsigned char zero, const unsigned char* settings) {
#ifdef FAKEHOOK_RECORD
  FILE* log = fopen("setset.log", "a");
  if (log != nullptr) {
    fprintf(log, "%u %u %u %u %u %u %u\n", connected, zero, settings[0], settings[1], settings[2], settings[3],
            settings[4]);
    fclose(log);
  }
#else
  (void)connected;
  (void)zero;
  (void)settings;
#endif
  return 0;
}

#ifndef FAKEHOOK_NO_SETMPOS
__declspec(dllexport) int SetMPos(int x, int y) {
  (void)x;
  (void)y;
  return 0;
}
#endif

__declspec(dllexport) int getkeyflg(int which) { return which == 0 ? FAKEHOOK_VERSION : 0; }

}  // extern "C"
