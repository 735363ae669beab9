// Bounded text handling on fixed byte buffers.
#include "text.h"

#include <string.h>

size_t CopyText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return 0;
  size_t length = strnlen(src, capacity - 1);
  memcpy(dst, src, length);
  dst[length] = '\0';
  return length;
}

size_t AppendText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return 0;
  size_t used = strnlen(dst, capacity - 1);
  return used + CopyText(dst + used, capacity - used, src);
}
