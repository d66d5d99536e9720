#include "host/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>

// Standard input is read unbuffered, so that a key seen by kbhit() is never
// hidden in a stdio buffer and line reads and single keys can be mixed.
static void make_input_unbuffered() {
  static bool done = false;
  if (done) return;
  done = true;
  std::setvbuf(stdin, nullptr, _IONBF, 0);
}

// The modes to put back when a signal ends the program in raw mode.
static termios modes_to_restore{};
static volatile sig_atomic_t raw_mode_on = 0;

// On a terminal, single keys need the line discipline off and echo off for
// the length of one look or one read.
class RawTerminal {
 public:
  RawTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    modes_to_restore = saved_;
    raw_mode_on = 1;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!active_) raw_mode_on = 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    raw_mode_on = 0;
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

void console_restore_terminal() {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &modes_to_restore);
}

int console_wait_key(int timeout_ms) {
  make_input_unbuffered();
  std::fflush(stdout);
  RawTerminal raw;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeout_ms) <= 0) return kConsoleNoKey;
  const int c = std::getc(stdin);
  return c == EOF ? kConsoleEof : c;
}

void console_clear() {
  if (!isatty(STDOUT_FILENO)) return;
  std::fputs("\033[H\033[2J", stdout);
  std::fflush(stdout);
}

int kbhit() {
  make_input_unbuffered();
  std::fflush(stdout);
  RawTerminal raw;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  // The end of input (or a closed descriptor) counts as a key waiting, so
  // that nothing waits for a key that cannot come.
  return poll(&input, 1, 0) > 0 ? 1 : 0;
}

int getch() {
  make_input_unbuffered();
  std::fflush(stdout);
  RawTerminal raw;
  int c = std::getc(stdin);
  return c == EOF ? kConsoleEof : c;
}

void cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

int console_getline(char* line, int size) {
  make_input_unbuffered();
  std::fflush(stdout);
  int length = 0;
  bool too_long = false;
  int c = std::getc(stdin);
  if (c == EOF) {
    if (size > 0) line[0] = '\0';
    return kConsoleLineEnd;
  }
  while (c != EOF && c != '\n') {
    if (c != '\r') {
      if (length < size - 1) {
        line[length++] = static_cast<char>(c);
      } else {
        too_long = true;
      }
    }
    c = std::getc(stdin);
  }
  if (too_long) length = 0;
  if (size > 0) line[length] = '\0';
  return too_long ? kConsoleLineTooLong : kConsoleLineRead;
}
