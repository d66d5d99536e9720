// The text console over the terminal: clearing the screen, single keys without
// echo, formatted output and line input. Everything works when standard input
// is a pipe or /dev/null: the end of input is reported, never waited for.
#pragma once

constexpr int kConsoleEof = -1;
constexpr int kConsoleNoKey = -2;

void console_clear();
// Non-zero when a key (or the end of input) is waiting.
int kbhit();
// One key without echo; kConsoleEof at the end of input.
int getch();
// Waits up to timeout_ms (-1: without end) for one key, without echo and
// without using the CPU; kConsoleNoKey when none came, kConsoleEof at the end
// of input.
int console_wait_key(int timeout_ms);
// Puts back the terminal modes that a single-key read changed; safe to call
// from a signal handler.
void console_restore_terminal();
// Formatted output straight to the console.
void cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// What console_getline found.
constexpr int kConsoleLineEnd = 0;      // the end of input, nothing read
constexpr int kConsoleLineRead = 1;     // one whole line
constexpr int kConsoleLineTooLong = 2;  // more than size - 1 characters
// Reads one line into `line` (at most size - 1 characters, without the
// newline). A longer line is read to its end and dropped, so that its rest is
// never taken for the next line; `line` is then empty.
int console_getline(char* line, int size);
