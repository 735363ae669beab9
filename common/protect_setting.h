// The Protect setting: the protection of the link (LinkPolicy) as the settings file holds it.
#pragma once
#include <stdint.h>

// "0" off, "1" offer, "2" require; anything else, an absent key included, is
// the offer: a value mistyped by hand neither switches the protection off nor
// shuts out every Velkan that cannot protect.
uint8_t LinkPolicyFromText(const char* text);
