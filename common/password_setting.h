// The PassWord setting of both programs: the settings files hold up to 259
// bytes of it, a HelloRecord carries at most 255.
#pragma once
#include <stddef.h>

// True when the password is longer than a HelloRecord carries: no record is
// sent with it and none can match it, so the user is told once at start-up.
bool PasswordTooLongForHello(const char* password, size_t capacity);

// The text of that box, naming the settings file by its full path; always
// terminated within capacity bytes.
void FormatPasswordTooLong(char* out, size_t capacity, const char* settingsPath);
