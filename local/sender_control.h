// The GUI thread's side of the sender: it starts the sender and its send
// threads with a connection, tells it the links, queues the input of a hook
// library that only posts, and ends it before any link is closed.
#pragma once
#include <stdint.h>

// GUI thread: true while the sender runs (then input goes through its queue).
bool SenderRunning();
// GUI thread: starts the sender for the live entries, with their links.
void StartSender(int localVersion);
// GUI thread: tells the sender every entry's link as forwarding sends to it.
void PublishLinks();
// GUI thread: queues a posted key or mouse message (kind: INPUT_KEY_EVENT or
// INPUT_MOUSE_EVENT); a library with a sink hands them to the sender itself.
void QueueHookInput(uint8_t kind, uint32_t code, uint32_t info);
// GUI thread: everything queued has been sent; the sender and its threads
// have ended. The links may be closed now.
void EndSender();
