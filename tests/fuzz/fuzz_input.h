// Reading a fuzz input piece by piece, and the check every target reports with.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

// A broken invariant: named on stderr, then the run aborts so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                 \
    }                                                                          \
  } while (0)

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at;

  bool Empty() const { return at >= size; }
  size_t Left() const { return size - at; }
  // The next byte, 0 once the input is used up.
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t U16() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to `count` bytes; fewer when the input ends first.
  const uint8_t* Take(size_t count, size_t* taken) {
    *taken = count < Left() ? count : Left();
    const uint8_t* from = data + at;
    at += *taken;
    return from;
  }
  // The bytes up to the next NUL (or the end) as text into out, cut to capacity - 1.
  size_t Text(char* out, size_t capacity) {
    size_t length = 0;
    while (at < size && data[at] != 0) {
      if (length + 1 < capacity) out[length++] = static_cast<char>(data[at]);
      ++at;
    }
    if (at < size) ++at;  // the NUL
    out[length] = '\0';
    return length;
  }
};
