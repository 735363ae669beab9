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

static bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

size_t FitText(const char* text, size_t limit) {
  size_t length = strnlen(text, limit + 1);
  if (length <= limit) return length;
  size_t cut = 0;
  while (cut < limit) {
    size_t width = IsLeadByte(static_cast<unsigned char>(text[cut])) ? 2 : 1;
    if (cut + width > limit) break;
    cut += width;
  }
  return cut;
}

size_t AppendWholeText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return 0;
  size_t used = strnlen(dst, capacity - 1);
  size_t length = FitText(src, capacity - 1 - used);
  memcpy(dst + used, src, length);
  dst[used + length] = '\0';
  return used + length;
}

size_t FolderPrefixLength(const char* path, size_t capacity) {
  size_t folder = 0;
  size_t at = 0;
  while (at < capacity && path[at] != '\0') {
    if (IsLeadByte(static_cast<unsigned char>(path[at])) && at + 1 < capacity && path[at + 1] != '\0') {
      at += 2;
      continue;
    }
    if (path[at] == '\\') folder = at + 1;
    ++at;
  }
  return folder;
}
