// Bounded text handling on fixed byte buffers.
#pragma once
#include <stddef.h>

// Copies at most capacity - 1 bytes of src into dst and always terminates it.
// Returns the number of bytes copied.
size_t CopyText(char* dst, size_t capacity, const char* src);

// Appends src to the text in dst within capacity; returns the new length.
size_t AppendText(char* dst, size_t capacity, const char* src);
