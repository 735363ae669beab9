// The derivations of the protected links' keys, on threads of their own.
#include "link_key_workers_win.h"

#include <string.h>

#include "connection_control_win.h"
#include "crypto_seam.h"
#include "link_handshake.h"
#include "main_window_win.h"
#include "remote_table.h"
#include "settings_file.h"

// Two per PC: a derivation may still run for a link that ended when the next
// link of that PC asks for its own.
constexpr int KEY_WORKERS = 2 * MAX_REMOTES;

struct KeyWorker {
  HANDLE thread;  // GUI thread only: null = a free slot
  // Shared: written by the GUI thread before the thread starts, read by it.
  int entry;
  uint8_t salt[LINK_SALT_LEN];
  uint32_t iterations;
  char password[SETTING_VALUE_MAX];
  // Shared: written by the thread before it posts its end, read by the GUI
  // thread once the message came.
  int result;
  uint8_t key[LINK_KEY_LEN];
};

static KeyWorker workers[KEY_WORKERS];

static DWORD WINAPI DeriveThread(LPVOID parameter) {
  KeyWorker* worker = static_cast<KeyWorker*>(parameter);
  worker->result = DeriveLinkKey(worker->password, strlen(worker->password), worker->salt,
                                 worker->iterations, worker->key);
  CryptoWipe(worker->password, sizeof worker->password);
  PostMessageA(mainWindow, MSG_LINK_KEY_DONE, static_cast<WPARAM>(worker - workers), 0);
  return 0;
}

bool StartLinkKeyWorker(int entry, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations) {
  for (KeyWorker& worker : workers) {
    if (worker.thread != nullptr) continue;
    worker.entry = entry;
    memcpy(worker.salt, salt, LINK_SALT_LEN);
    worker.iterations = iterations;
    memcpy(worker.password, PassWord, sizeof worker.password);
    worker.password[sizeof worker.password - 1] = '\0';
    worker.result = CRYPTO_FAILED;
    worker.thread = CreateThread(nullptr, 0, DeriveThread, &worker, 0, nullptr);
    if (worker.thread != nullptr) return true;
    CryptoWipe(worker.password, sizeof worker.password);
    return false;
  }
  return false;
}

static void Free(KeyWorker* worker) {
  WaitForSingleObject(worker->thread, INFINITE);  // it has posted: it ends at once
  CloseHandle(worker->thread);
  worker->thread = nullptr;
  CryptoWipe(worker->key, sizeof worker->key);
}

void OnLinkKeyWorkerDone(WPARAM slot) {
  if (slot >= static_cast<WPARAM>(KEY_WORKERS) || workers[slot].thread == nullptr) return;
  KeyWorker& worker = workers[slot];
  uint8_t key[LINK_KEY_LEN];
  memcpy(key, worker.key, sizeof key);
  uint8_t salt[LINK_SALT_LEN];
  memcpy(salt, worker.salt, sizeof salt);
  const int entry = worker.entry;
  const uint32_t iterations = worker.iterations;
  const int result = worker.result;
  Free(&worker);
  OnLinkKeyDerived(entry, salt, iterations, result, key);
  CryptoWipe(key, sizeof key);
}

void EndLinkKeyWorkers() {
  for (KeyWorker& worker : workers) {
    if (worker.thread != nullptr) Free(&worker);
  }
}
