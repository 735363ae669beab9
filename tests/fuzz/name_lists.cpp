// The lists of remote PC names that Velkan shows: the lines of the status list
// with long and double-byte names, in up to three columns. Every line stays in
// its buffer and, where it has to be cut, is cut between characters.
#include <string.h>

#include "fuzz_input.h"
#include "remote_table.h"
#include "status_lines.h"

static bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when text[0, length) ends between two characters of code page 932.
static bool EndsOnBoundary(const char* text, size_t length) {
  size_t at = 0;
  while (at < length) at += IsLead(static_cast<unsigned char>(text[at])) ? 2 : 1;
  return at == length;
}

static void CheckStatusLines(FuzzInput* input) {
  for (int line = 0, lines = StatusLineCount(); line < lines; ++line) {
    char full[STATUS_LINE_BYTES * 4];  // room for every column uncut
    FormatStatusLine(line, full, sizeof full);
    char shown[STATUS_LINE_BYTES];     // what the status dialog gives
    FormatStatusLine(line, shown, sizeof shown);
    size_t length = strnlen(shown, sizeof shown);
    FUZZ_CHECK(length < sizeof shown);
    FUZZ_CHECK(strncmp(shown, full, length) == 0);
    if (length < strlen(full)) FUZZ_CHECK(EndsOnBoundary(full, length));
    // Any smaller buffer is filled within its bounds (the sanitizer watches
    // the bytes after it).
    size_t capacity = input->Byte();
    char* small = new char[capacity];
    FormatStatusLine(line, small, capacity);
    if (capacity > 0) FUZZ_CHECK(strnlen(small, capacity) < capacity);
    delete[] small;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  // The names as the settings hand them over, each with its availability.
  ClearRemoteNames();
  uint8_t count = input.Byte() % (TABLE_SLOTS + 1);
  for (int i = 0; i < count && !input.Empty(); ++i) {
    reachable[remoteCount] = input.Byte() & 1;
    char name[300];
    input.Text(name, sizeof name);
    AddRemoteName(name[0] != '\0' ? name : "-");
  }
  CheckStatusLines(&input);
  return 0;
}
