#include "host/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// ---------------------------------------------------------------------------
// Outputs

// The mode a new file gets from open(): 0666 narrowed by the umask.
static mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool output_open(OutputFile* out, const char* path) {
  *out = OutputFile{};
  out->path = path;
  struct stat info {};
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return false;
    }
    out->fd = fileio_open_output(path, &out->created);
    return out->fd >= 0;
  }
  out->temporary = out->path + ".XXXXXX";
  out->fd = mkostemp(out->temporary.data(), O_CLOEXEC);
  if (out->fd < 0) {
    out->temporary.clear();
    return false;
  }
  // The finished file keeps the mode of the one it replaces.
  const mode_t mode = stat(path, &info) == 0 ? (info.st_mode & 07777) : new_file_mode();
  if (fchmod(out->fd, mode) != 0) {
    const int saved = errno;
    output_discard(out);
    errno = saved;
    return false;
  }
  return true;
}

FILE* output_stream(OutputFile* out) {
  if (out->stream == nullptr && out->fd >= 0) out->stream = fdopen(out->fd, "w");
  return out->stream;
}

// Closes what is open; false with errno set when the last writes failed.
static bool close_output(OutputFile* out) {
  bool ok = true;
  int saved = 0;
  if (out->stream != nullptr) {
    if (std::fflush(out->stream) != 0 || std::ferror(out->stream)) {
      ok = false;
      saved = errno != 0 ? errno : EIO;
    }
    if (ok && !out->temporary.empty() && fsync(out->fd) != 0) {
      ok = false;
      saved = errno;
    }
    if (std::fclose(out->stream) != 0 && ok) {
      ok = false;
      saved = errno;
    }
  } else if (out->fd >= 0) {
    if (!out->temporary.empty() && fsync(out->fd) != 0) {
      ok = false;
      saved = errno;
    }
    if (close(out->fd) != 0 && ok) {
      ok = false;
      saved = errno;
    }
  }
  out->stream = nullptr;
  out->fd = -1;
  if (!ok) errno = saved;
  return ok;
}

bool output_commit(OutputFile* out) {
  if (!close_output(out) ||
      (!out->temporary.empty() && rename(out->temporary.c_str(), out->path.c_str()) != 0)) {
    const int saved = errno;
    output_discard(out);
    errno = saved;
    return false;
  }
  out->temporary.clear();
  out->created = false;
  return true;
}

void output_discard(OutputFile* out) {
  const int saved = errno;
  close_output(out);
  if (!out->temporary.empty()) unlink(out->temporary.c_str());
  else if (out->created) unlink(out->path.c_str());
  out->temporary.clear();
  out->created = false;
  errno = saved;
}

// ---------------------------------------------------------------------------
// The outputs' guard

namespace {

struct Guarded {
  std::string path;
  std::string what;
  std::string owner;
};
std::vector<Guarded> guarded;  // the run's own files, filled once at start-up

}  // namespace

void output_guard_protect(const char* path, const char* what, const char* owner) {
  if (path == nullptr || path[0] == '\0') return;
  guarded.push_back({path, what, owner});
}

void output_guard_clear() { guarded.clear(); }

const char* output_guard_conflict(const char* path, const char* owner) {
  for (const Guarded& g : guarded) {
    if (g.owner == owner) continue;
    if (fileio_same_file(path, g.path.c_str())) return g.what.c_str();
  }
  return nullptr;
}

bool output_guard_refuses(const char* shown, const char* path, const char* owner) {
  const char* what = output_guard_conflict(path, owner);
  if (what == nullptr) return false;
  std::printf("%s would overwrite %s; give another name\n", shown, what);
  return true;
}

std::string fileio_read_error_text(int error, size_t limit) {
  if (error == EINVAL) return "it is not a regular file";
  if (error == EFBIG) return "it is larger than " + std::to_string(limit) + " bytes";
  if (error == EIO) return "it could not be read";
  return std::strerror(error);
}
