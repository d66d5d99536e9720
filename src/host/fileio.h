// Opening the files a user names. Nothing here may block: a FIFO without a
// writer or reader, or a device, named where a file is expected must never
// hang start-up or shutdown. Outputs remember whether this run created them,
// because a failed write may only ever remove a file that we made ourselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens an existing regular file for binary reading. Anything else (missing,
// unreadable, a directory, a FIFO, a device) gives nullptr with errno set;
// a file that is not regular sets errno to EINVAL.
FILE* fileio_open_regular(const char* path);

// Reads the whole of the regular file `path`, of at most `limit` bytes,
// into `bytes`; the buffer grows with what is read, so a small file takes
// little memory whatever the limit. Returns 0, or why not as an errno value
// (`bytes` then empty): what opening gave (EINVAL for a file that is not
// regular), EFBIG for a file larger than `limit`, EIO for one that opened but
// could not be read.
int fileio_read_whole_file(const char* path, size_t limit, std::vector<uint8_t>* bytes);

// Opens `path` for writing, creating it or emptying a regular file. A FIFO
// with nobody reading it fails at once (ENXIO). Returns the descriptor in
// blocking mode, or -1 with errno set; *created tells whether the file is new.
int fileio_open_output(const char* path, bool* created);

// Writes all of `size` bytes, going on after short writes and interruptions.
// Returns false with errno set when the system refuses.
bool fileio_write_all(int fd, const void* data, size_t size);

// True when both names lead to the same file, also when neither exists yet
// (then their directories and last components are compared).
bool fileio_same_file(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Outputs written whole or not at all. A regular file (or a name that does
// not exist yet) is written into a temporary file "NAME.XXXXXX" beside it,
// which replaces it by a rename only once every byte is on the disk: a full
// disk, a file-size limit or a crash leaves the old file as it was. A FIFO
// or a device named as an output is written in place, as it has no old
// contents to keep. A failure removes the temporary; after SIGKILL or a power
// cut only the temporary can remain, never a damaged target.
struct OutputFile {
  std::string path;       // the file asked for
  std::string temporary;  // where the bytes go until the rename; "" when in place
  int fd = -1;
  FILE* stream = nullptr;  // set by output_stream, which then owns fd
  bool created = false;    // in place: this run made the file
};

// Opens the output. False with errno set (nothing left behind).
bool output_open(OutputFile* out, const char* path);
// A stdio stream over the open output (for fprintf users); nullptr with
// errno set.
FILE* output_stream(OutputFile* out);
// Puts every byte on the disk and the file in its place. False with errno
// set; the old file is then as it was and the temporary gone.
bool output_commit(OutputFile* out);
// Gives up the output: the temporary (or a file this run made in place) goes.
void output_discard(OutputFile* out);

// ---------------------------------------------------------------------------
// The files no output may replace: the cartridge, the BIOS image, the
// settings file, the error log and every file the command line names.
// Start-up fills the list; every writer asks it before opening an output.
void output_guard_protect(const char* path, const char* what, const char* owner);
void output_guard_clear();
// What `path` would overwrite ("the cartridge"), skipping the entries of
// `owner` (an output may replace its own earlier file); nullptr when none.
const char* output_guard_conflict(const char* path, const char* owner);
// True, after "SHOWN would overwrite WHAT; give another name", when `path`
// may not be written by `owner`.
bool output_guard_refuses(const char* shown, const char* path, const char* owner);

// Why a read of fileio_read_whole_file failed, as the end of a line:
// "it is not a regular file", "it is larger than N bytes", the system's words.
std::string fileio_read_error_text(int error, size_t limit);
