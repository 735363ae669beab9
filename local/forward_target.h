// What input forwarding asks of the sender that runs it: where its records go
// and what input waits behind the event it decides. Supplied by sender.cpp;
// forwarding knows nothing else of the sender.
#pragma once
#include <stdint.h>

// Sends a record to every remote PC linked at this point of the input, in entry order.
void SendToAll(const uint8_t* record, int length);
// Whether the next input waiting is a mouse move, with no control event before it.
bool NextInputIsMove();
