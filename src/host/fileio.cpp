#include "host/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

// A descriptor for reading an existing regular file, which `info` describes;
// -1 with errno set otherwise (EINVAL for a file that is not regular).
// O_NONBLOCK keeps a FIFO from blocking the open, and does nothing to a
// regular file's reads.
static int open_regular(const char* path, struct stat* info) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

FILE* fileio_open_regular(const char* path) {
  struct stat info {};
  const int fd = open_regular(path, &info);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Reads `fd` to its end into `bytes`, starting with room for the `expected`
// bytes it held when opened and one more, which tells whether it has grown
// since; the room doubles as it fills, up to one byte past `limit`.
static int read_to_end(int fd, size_t expected, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->resize(std::min(expected, limit) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes->size()) {
      if (got > limit) return EFBIG;
      bytes->resize(std::min(bytes->size() * 2, limit + 1));
    }
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return EIO;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return EFBIG;
  bytes->resize(got);
  return 0;
}

int fileio_read_whole_file(const char* path, size_t limit, std::vector<uint8_t>* bytes) {
  std::vector<uint8_t>().swap(*bytes);
  struct stat info {};
  const int fd = open_regular(path, &info);
  if (fd < 0) return errno;
  const size_t expected = static_cast<size_t>(info.st_size);
  const int error = expected > limit ? EFBIG : read_to_end(fd, expected, limit, bytes);
  close(fd);
  if (error != 0) std::vector<uint8_t>().swap(*bytes);
  return error;
}

static bool make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int fileio_open_output(const char* path, bool* created) {
  constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
  *created = fd >= 0;
  // O_TRUNC empties only regular files; FIFOs and devices ignore it.
  if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!make_blocking(fd)) {
    const int saved = errno;
    close(fd);
    if (*created) unlink(path);
    errno = saved;
    return -1;
  }
  return fd;
}

bool fileio_write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The absolute name of `path`'s directory, resolved, followed by its last
// component; empty when the directory does not exist.
static std::string canonical_name(const char* path) {
  std::string name = path;
  const size_t slash = name.rfind('/');
  std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return "";
  return std::string(resolved) + "/" + last;
}

bool fileio_same_file(const char* a, const char* b) {
  struct stat info_a {};
  struct stat info_b {};
  const bool a_exists = stat(a, &info_a) == 0;
  const bool b_exists = stat(b, &info_b) == 0;
  if (a_exists && b_exists) return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
  if (a_exists || b_exists) return false;
  const std::string name_a = canonical_name(a);
  return !name_a.empty() && name_a == canonical_name(b);
}
