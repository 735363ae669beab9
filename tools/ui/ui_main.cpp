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
    {"client", CmdClient},
    {"post", CmdPost},
    {"send", CmdPost},
    {"postw", CmdPost},
    {"sendw", CmdPost},
    {"key", CmdKey},
    {"keys", CmdKeys},
    {"keyseq", CmdKeySeq},
    {"moveseq", CmdMoveSeq},
    {"mouse", CmdMouse},
    {"cursor", CmdCursor},
    {"setcursor", CmdSetCursor},
    {"keystate", CmdKeyState},
    {"screen", CmdScreen},
    {"dpi", CmdDpi},
    {"activate", CmdActivate},
    {"raise", CmdRaise},
    {"foreground", CmdForeground},
    {"foreground-event", CmdForegroundEvent},
    {"drained", CmdDrained},
    {"qpc", CmdQpc},
    {"tray", CmdTray},
    {"traylog", CmdTrayLog},
    {"trayicons", CmdTrayIcons},
    {"traydump", CmdTrayDump},
    {"broadcast-taskbarcreated", CmdBroadcastTaskbarCreated},
    {"postwatch", CmdPostWatch},
    {"winevent", CmdWinEvent},
    {"memory", CmdMemory},
    {"process", CmdProcess},
    {"dropthreads", CmdDropThreads},
    {"menuspy", CmdMenuSpy},
    {"menulog", CmdMenuLog},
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

// Standard input is read on a thread of its own, so that the serving thread keeps
// its message queue pumped while it waits: a program under test that sends this
// thread a message (activation changes, broadcasts) must never wait for our input.
struct InputChunk {
  HANDLE ready;     // set by the reader when `length` bytes (0: end) are in `bytes`
  HANDLE consumed;  // set by the server when it has taken them
  char bytes[4096];
  DWORD length;
};

DWORD WINAPI ReadInput(void* parameter) {
  InputChunk* chunk = static_cast<InputChunk*>(parameter);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, chunk->bytes, sizeof chunk->bytes, &got, nullptr)) got = 0;
    chunk->length = got;
    SetEvent(chunk->ready);
    if (got == 0) return 0;
    WaitForSingleObject(chunk->consumed, INFINITE);
  }
}

// Waits for the next chunk of input while dispatching this thread's messages;
// copies at most `capacity` bytes of it into `out` and returns the count (0 at the end).
DWORD NextInput(InputChunk* chunk, char* out, size_t capacity) {
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &chunk->ready, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  DWORD length = chunk->length < capacity ? chunk->length : static_cast<DWORD>(capacity);
  memcpy(out, chunk->bytes, length);
  if (length < chunk->length) {  // keep the rest for the next call
    memmove(chunk->bytes, chunk->bytes + length, chunk->length - length);
    chunk->length -= length;
    SetEvent(chunk->ready);
  } else if (chunk->length != 0) {
    SetEvent(chunk->consumed);
  }
  return length;
}

int Serve() {
  static InputChunk chunk;
  chunk.ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  chunk.consumed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!chunk.ready || !chunk.consumed || !CreateThread(nullptr, 0, ReadInput, &chunk, 0, nullptr))
    return 1;
  static char pending[1 << 16];
  size_t used = 0;
  for (;;) {
    char* newline = static_cast<char*>(memchr(pending, '\n', used));
    if (!newline) {
      if (used == sizeof pending - 1) used = 0;  // a line that long is dropped
      DWORD got = NextInput(&chunk, pending + used, sizeof pending - 1 - used);
      if (got == 0) return 0;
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
