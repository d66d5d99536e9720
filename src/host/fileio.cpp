#include "host/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

FILE* fileio_open_regular(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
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
