// The run's key of the protected link: derived on a thread of its own at
// start-up, its end taken on the GUI thread.
#include <string.h>

#include "crypto_seam.h"
#include "link_key.h"
#include "password_setting.h"
#include "remote_state_win.h"

// GUI thread only: the derivation's thread, until the program's end waits for it.
static HANDLE keyThread;

static DWORD WINAPI DeriveKeyThread(LPVOID) {
  // configuredPassword is read once at start-up, before this thread starts,
  // and never written again.
  const int result = DeriveLinkServerKey(configuredPassword, strlen(configuredPassword));
  PostMessageA(mainWindow, MSG_LINK_KEY_DONE, static_cast<WPARAM>(result), 0);
  return 0;
}

void StartLinkKey() {
  // A password no HelloRecord can carry matches nothing (start-up says so):
  // no proof is taken either.
  const size_t passwordLength = PasswordTooLongForHello(configuredPassword, sizeof configuredPassword)
                                    ? 0
                                    : strlen(configuredPassword);
  // The cryptography is looked for only by a run that would use it.
  const bool wanted = Protect != LINK_OFF && passwordLength > 0;
  if (!PrepareLinkServerKey(Protect, passwordLength, wanted && CryptoAvailable())) return;
  keyThread = CreateThread(nullptr, 0, DeriveKeyThread, nullptr, 0, nullptr);
  if (keyThread == nullptr) FinishLinkServerKey(CRYPTO_FAILED);
}

LRESULT OnLinkKeyDone(WPARAM result) {
  FinishLinkServerKey(static_cast<int>(result));
  if (!tornDown) AnswerHeldProof();
  return 0;
}

void EndLinkKey() {
  if (keyThread != nullptr) {
    WaitForSingleObject(keyThread, INFINITE);
    CloseHandle(keyThread);
    keyThread = nullptr;
  }
  ForgetLinkServerKey();
}
