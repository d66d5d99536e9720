#include "log/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineMax = 256;  // longer messages are cut to this many bytes
// Kept free below the cap for the count of the line under way and the last line.
constexpr int64_t kReserve = 160;

FILE* log_file = nullptr;
char last_line[kLineMax];    // text of the line under way, without its newline
uint64_t last_count = 0;     // times it was logged in a row; 0: no line under way
int64_t bytes_written = 0;
bool capped = false;         // the cap was reached: nothing more is written

void write_text(const char* text) {
  const size_t length = std::strlen(text);
  std::fwrite(text, 1, length, log_file);
  bytes_written += static_cast<int64_t>(length);
}

// 1234567 as "1,234,567".
void format_count(uint64_t count, char* out, size_t size) {
  char digits[32];
  const int length = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(count));
  size_t at = 0;
  for (int i = 0; i < length && at + 2 < size; ++i) {
    if (i > 0 && (length - i) % 3 == 0) out[at++] = ',';
    out[at++] = digits[i];
  }
  out[at] = '\0';
}

// The newline of the line under way is held back until the next different
// line shows whether a count goes before it.
void end_line_under_way() {
  if (last_count == 0) return;
  if (last_count > 1) {
    char count[40];
    format_count(last_count, count, sizeof count);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, " (repeated %s times)", count);
    write_text(suffix);
  }
  write_text("\n");
  last_count = 0;
}

void reach_cap() {
  end_line_under_way();
  char cap[40];
  format_count(static_cast<uint64_t>(kErrorLogCap), cap, sizeof cap);
  char line[120];
  std::snprintf(line, sizeof line, "error.log has reached %s bytes; later lines are not written\n",
                cap);
  write_text(line);
  capped = true;
}

// A message without a final newline is written as it is and folds with nothing.
void add_line(const char* text) {
  size_t length = std::strlen(text);
  const bool whole_line = length > 0 && text[length - 1] == '\n';
  if (whole_line) --length;
  if (whole_line && last_count > 0 && std::strlen(last_line) == length &&
      std::memcmp(last_line, text, length) == 0) {
    ++last_count;
    return;
  }
  if (bytes_written + static_cast<int64_t>(length) + 1 > kErrorLogCap - kReserve) {
    reach_cap();
    return;
  }
  end_line_under_way();
  if (!whole_line) {
    write_text(text);
    return;
  }
  std::memcpy(last_line, text, length);
  last_line[length] = '\0';
  std::fwrite(last_line, 1, length, log_file);
  bytes_written += static_cast<int64_t>(length);
  last_count = 1;
}

}  // namespace

// Opened without blocking, so that a FIFO nobody reads cannot stop start-up;
// it then simply gets no log. A symbolic link is never followed: emptying
// the log must not empty whatever file the link leads to.
static FILE* open_log_file(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "w") : nullptr;
  if (file == nullptr) close(fd);
  return file;
}

bool open_error_log(const char* path) {
  close_error_log();
  log_file = open_log_file(path);
  last_count = 0;
  bytes_written = 0;
  capped = false;
  return log_file != nullptr;
}

bool error_log_open() { return log_file != nullptr; }

void log_error(const char* format, ...) {
  if (log_file == nullptr || capped) return;
  char text[kLineMax];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // A cut message keeps its line end, so that it still folds and ends a line.
  if (length >= kLineMax) text[kLineMax - 2] = '\n';
  add_line(text);
}

void flush_error_log() {
  if (log_file != nullptr) std::fflush(log_file);
}

void close_error_log() {
  if (log_file == nullptr) return;
  end_line_under_way();
  std::fclose(log_file);
  log_file = nullptr;
  last_count = 0;
}
