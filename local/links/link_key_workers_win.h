// The derivations of the protected links' keys Velkan asks for, each on a
// thread of its own, so twenty remote PCs derive at once and the GUI thread
// never waits for one.
#pragma once
#include <stdint.h>

#include "link_records.h"
#include "platform_win.h"

// GUI thread: derives the key of (salt, iterations) from the PassWord for
// entry `entry`; the end comes as MSG_LINK_KEY_DONE. False when no thread
// could be started: the caller takes that as a failed derivation.
bool StartLinkKeyWorker(int entry, const uint8_t salt[LINK_SALT_LEN], uint32_t iterations);
// MSG_LINK_KEY_DONE: hands the derivation's end to the entry's handshake.
void OnLinkKeyWorkerDone(WPARAM slot);
// The program's end: waits for every derivation still running, wipes the keys.
void EndLinkKeyWorkers();
