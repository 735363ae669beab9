// ui.exe: commands that look at and drive the desktop of a Wine prefix.
// Each command writes its answer with the Out* procedures and returns 0, or
// writes an error with Fail and returns its non-zero result.
#pragma once
#include <windows.h>

#include <stddef.h>

// Output of one answer: lines of tab-separated fields, texts as UTF-8.
void OutBegin();
void OutText(const char* utf8);               // a field, escaped (\t \n \r \\)
void OutWide(const wchar_t* text);            // a field from UTF-16, escaped
void OutRaw(const char* format, ...);         // unescaped formatted text
void OutTab();
void OutEnd();                                // ends the line
void OutHwnd(HWND window);                    // a field 0x...
int Fail(const char* format, ...);            // an ERR line; returns 1
void OutFlushAnswer(bool withTerminator);     // writes the answer, then "." when asked

// Parsing of arguments: decimal, or hex with 0x; signed forms allowed.
bool ParseNumber(const char* text, long long* value);
bool ParseHwnd(const char* text, HWND* window);
// UTF-8 to UTF-16 into a fixed buffer (always terminated).
void ToWide(const char* utf8, wchar_t* out, int capacity);

// Commands: argv[0] is the command's name.
int CmdWindows(int argc, char** argv);
int CmdChildren(int argc, char** argv);
int CmdText(int argc, char** argv);
int CmdListBox(int argc, char** argv);
int CmdRect(int argc, char** argv);
int CmdClient(int argc, char** argv);
int CmdClose(int argc, char** argv);
int CmdPost(int argc, char** argv);      // post, send, postw, sendw
int CmdScreen(int argc, char** argv);
int CmdDpi(int argc, char** argv);
int CmdActivate(int argc, char** argv);
int CmdRaise(int argc, char** argv);
int CmdForeground(int argc, char** argv);
int CmdForegroundEvent(int argc, char** argv);
int CmdDrained(int argc, char** argv);
int CmdBroadcastTaskbarCreated(int argc, char** argv);
int CmdPostWatch(int argc, char** argv);
int CmdWinEvent(int argc, char** argv);
int CmdMemory(int argc, char** argv);
int CmdProcess(int argc, char** argv);   // ui_process.cpp
int CmdDropThreads(int argc, char** argv);
int CmdMenuSpy(int argc, char** argv);   // ui_menu.cpp, with tools/menuspy
int CmdMenuLog(int argc, char** argv);
int CmdKey(int argc, char** argv);
int CmdKeys(int argc, char** argv);
int CmdKeySeq(int argc, char** argv);
int CmdMoveSeq(int argc, char** argv);
int CmdMouse(int argc, char** argv);
int CmdCursor(int argc, char** argv);
int CmdSetCursor(int argc, char** argv);
int CmdKeyState(int argc, char** argv);
int CmdQpc(int argc, char** argv);
int CmdBoxes(int argc, char** argv);
int CmdTray(int argc, char** argv);
int CmdTrayLog(int argc, char** argv);
int CmdTrayIcons(int argc, char** argv);
int CmdTrayDump(int argc, char** argv);

// The QueryPerformanceCounter reading now.
long long QpcNow();
