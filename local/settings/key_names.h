// The display names of keys, indexed by key code (scan code, plus 128 for an
// extended key). Portable.
#pragma once

constexpr int KEY_NAME_BYTES = 20;
extern char KeyNameTable[256][KEY_NAME_BYTES];

// Builds the table once at start-up: "【name】" for every named code, empty otherwise.
void BuildKeyNameTable();
