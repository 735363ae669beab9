// The answer of one command: escaped UTF-8 fields, written in one piece.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ui.h"

namespace {

char answer[1 << 20];
size_t used = 0;
size_t lineStart = 0;
bool truncated = false;

void Append(const char* bytes, size_t length) {
  if (length > sizeof answer - 8 - used) {
    truncated = true;
    length = sizeof answer - 8 - used;
  }
  memcpy(answer + used, bytes, length);
  used += length;
}

}  // namespace

void OutBegin() {
  used = 0;
  lineStart = 0;
  truncated = false;
}

void OutText(const char* utf8) {
  char escaped[2];
  for (const char* p = utf8; *p; ++p) {
    const char* swap = nullptr;
    switch (*p) {
      case '\t': swap = "t"; break;
      case '\n': swap = "n"; break;
      case '\r': swap = "r"; break;
      case '\\': swap = "\\"; break;
      default: break;
    }
    if (swap) {
      escaped[0] = '\\';
      escaped[1] = swap[0];
      Append(escaped, 2);
    } else {
      Append(p, 1);
    }
  }
}

void OutWide(const wchar_t* text) {
  static char utf8[32768 * 3 + 4];  // a window text of 32768 UTF-16 units at most
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  if (n <= 0) utf8[0] = 0;
  utf8[sizeof utf8 - 1] = 0;
  OutText(utf8);
}

void OutRaw(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  Append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void OutTab() { Append("\t", 1); }

void OutHwnd(HWND window) {
  OutRaw("0x%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(window)));
}

void OutEnd() {
  // A line that starts with '.' gets one more, so that "." alone ends an answer.
  if (used > lineStart && answer[lineStart] == '.' && used < sizeof answer - 8) {
    memmove(answer + lineStart + 1, answer + lineStart, used - lineStart);
    answer[lineStart] = '.';
    ++used;
  }
  Append("\n", 1);
  lineStart = used;
}

int Fail(const char* format, ...) {
  used = lineStart;
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  OutRaw("ERR ");
  OutText(line);
  OutEnd();
  return 1;
}

void OutFlushAnswer(bool withTerminator) {
  if (used > lineStart) OutEnd();
  if (truncated) {
    used = lineStart;
    OutRaw("ERR answer too long");
    OutEnd();
  }
  if (withTerminator) Append(".\n", 2);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* p = answer;
  size_t left = used;
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) || written == 0) break;
    p += written;
    left -= written;
  }
  OutBegin();
}

bool ParseNumber(const char* text, long long* value) {
  if (!text || !*text) return false;
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return false;
  char* end = nullptr;
  unsigned long long magnitude = strtoull(p, &end, base);
  if (*end) return false;
  *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

bool ParseHwnd(const char* text, HWND* window) {
  long long value;
  if (!ParseNumber(text, &value)) return false;
  *window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value));
  return true;
}

void ToWide(const char* utf8, wchar_t* out, int capacity) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out, capacity);
  if (n <= 0) out[0] = 0;
  out[capacity - 1] = 0;
}

long long QpcNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}
