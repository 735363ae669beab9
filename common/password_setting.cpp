// The PassWord setting's one limit: what a HelloRecord can carry.
#include "password_setting.h"

#include <stdio.h>
#include <string.h>

#include "wire.h"

bool PasswordTooLongForHello(const char* password, size_t capacity) {
  return strnlen(password, capacity) > static_cast<size_t>(HELLO_FIELD_MAX);
}

void FormatPasswordTooLong(char* out, size_t capacity, const char* settingsPath) {
  if (capacity == 0) return;
  snprintf(out, capacity, "設定ファイル[ %s ]のPassWordが２５５バイトを超えているため接続できません",
           settingsPath);
}
