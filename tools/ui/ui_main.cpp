// ui.exe: with no arguments a command server (one command per line on standard
// input, each answer a block of lines ending with a line "."); with arguments it
// runs that one command and prints its answer without the ".".
// Arguments are separated by tabs when the line holds a tab, else by spaces.
#include "ui.h"

#include <shellapi.h>
#include <stdio.h>
#include <string.h>

namespace {

int CmdPing(int, char**) {
  OutRaw("pong");
  OutEnd();
  return 0;
}

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Command commands[] = {
    {"ping", CmdPing},
    {"boxes", CmdBoxes},
    {"close", CmdClose},
    {"windows", CmdWindows},
    {"children", CmdChildren},
    {"text", CmdText},
    {"listbox", CmdListBox},
    {"rect", CmdRect},
    {"post", CmdPost},
    {"send", CmdPost},
    {"postw", CmdPost},
    {"sendw", CmdPost},
    {"key", CmdKey},
    {"keys", CmdKeys},
    {"mouse", CmdMouse},
    {"cursor", CmdCursor},
    {"setcursor", CmdSetCursor},
    {"keystate", CmdKeyState},
    {"screen", CmdScreen},
    {"dpi", CmdDpi},
    {"activate", CmdActivate},
    {"raise", CmdRaise},
    {"foreground", CmdForeground},
    {"qpc", CmdQpc},
    {"tray", CmdTray},
    {"traylog", CmdTrayLog},
    {"traydump", CmdTrayDump},
    {"broadcast-taskbarcreated", CmdBroadcastTaskbarCreated},
};

constexpr int MAX_ARGS = 300;

int Run(int argc, char** argv) {
  if (argc < 1) return Fail("empty command");
  for (const Command& command : commands)
    if (strcmp(command.name, argv[0]) == 0) return command.run(argc, argv);
  return Fail("unknown command %s", argv[0]);
}

// Splits `line` in place.
int Split(char* line, char** argv) {
  char separator = strchr(line, '\t') ? '\t' : ' ';
  int argc = 0;
  char* p = line;
  while (*p && argc < MAX_ARGS) {
    if (separator == ' ') {
      while (*p == ' ') ++p;
      if (!*p) break;
    }
    argv[argc++] = p;
    char* end = strchr(p, separator);
    if (!end) break;
    *end = 0;
    p = end + 1;
  }
  return argc;
}

int Serve() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  static char pending[1 << 16];
  size_t used = 0;
  for (;;) {
    char* newline = static_cast<char*>(memchr(pending, '\n', used));
    if (!newline) {
      if (used == sizeof pending - 1) used = 0;  // a line that long is dropped
      DWORD got = 0;
      if (!ReadFile(input, pending + used, static_cast<DWORD>(sizeof pending - 1 - used), &got,
                    nullptr) ||
          got == 0)
        return 0;
      used += got;
      continue;
    }
    *newline = 0;
    size_t lineLength = static_cast<size_t>(newline - pending);
    if (lineLength > 0 && pending[lineLength - 1] == '\r') pending[lineLength - 1] = 0;
    static char line[1 << 16];
    memcpy(line, pending, lineLength + 1);
    memmove(pending, newline + 1, used - lineLength - 1);
    used -= lineLength + 1;

    char* argv[MAX_ARGS];
    int argc = Split(line, argv);
    if (argc == 0) continue;
    if (strcmp(argv[0], "quit") == 0) {
      OutRaw("bye");
      OutEnd();
      OutFlushAnswer(true);
      return 0;
    }
    OutBegin();
    Run(argc, argv);
    OutFlushAnswer(true);
  }
}

}  // namespace

int main() {
  OutBegin();
  int wideCount = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  if (!wide || wideCount < 2) return Serve();
  static char storage[1 << 16];
  char* argv[MAX_ARGS];
  int argc = 0;
  size_t used = 0;
  for (int i = 1; i < wideCount && argc < MAX_ARGS; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, storage + used,
                                static_cast<int>(sizeof storage - used), nullptr, nullptr);
    if (n <= 0) break;
    argv[argc++] = storage + used;
    used += static_cast<size_t>(n);
  }
  int result = Run(argc, argv);
  OutFlushAnswer(false);
  return result;
}
