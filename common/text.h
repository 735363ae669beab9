// Bounded text handling on fixed byte buffers.
#pragma once
#include <stddef.h>

// Copies at most capacity - 1 bytes of src into dst and always terminates it.
// Returns the number of bytes copied.
size_t CopyText(char* dst, size_t capacity, const char* src);

// Appends src to the text in dst within capacity; returns the new length.
size_t AppendText(char* dst, size_t capacity, const char* src);

// The bytes of text to keep within limit bytes: all of it when it fits, else
// its longest start that ends between two characters of code page 932.
size_t FitText(const char* text, size_t limit);

// As AppendText, but a src that does not fit is cut between two characters.
size_t AppendWholeText(char* dst, size_t capacity, const char* src);

// The bytes of path up to and including its last backslash, 0 when it has
// none; a backslash that is the second byte of a code page 932 character
// (as in 表, 95 5C) is no separator.
size_t FolderPrefixLength(const char* path, size_t capacity);
