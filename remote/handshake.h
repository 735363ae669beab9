// The decisions of the handshake that need no platform: the password check,
// the lock keys to inject, and the input state a newly accepted connection
// starts with.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "wire.h"

// Byte for byte over the whole of both: case and every byte count, a NUL too.
bool PasswordMatches(const char* offered, size_t offeredLength, const char* configured,
                     size_t configuredLength);

// Brings CapsLock (flag bit 0) and ScrollLock (flag bit 2) of this PC to the
// sender's states by injecting key presses; NumLock is left alone. capsOn and
// scrollOn are this PC's toggle states. From the NT family on (platform code
// 2000 or more) CapsLock is switched as Shift with the key at the CapsLock
// position (virtual key 0xF0 of the Japanese layout), before it with the
// CapsLock key itself.
void BringLockKeysInLine(uint8_t helloFlags, bool capsOn, bool scrollOn, int platformVersion);

// Nothing held, no move pending, the mouse mode of the HelloRecord and its
// screen size; a width or height of 0 is taken as this PC's primary screen's.
void BeginAcceptedInput(const HelloRecord& hello, int primaryWidth, int primaryHeight);

// Starts the input of a connection whose password matched and whose input port
// is open: the worker is made first, so that a connection refused for want of
// it finds nothing injected; then the state input starts with and the lock keys,
// and then the worker runs. false: no worker could be made, nothing was touched.
bool StartAcceptedInput(const HelloRecord& hello, int primaryWidth, int primaryHeight, bool capsOn,
                        bool scrollOn, int platformVersion);
