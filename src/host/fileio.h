// Opening the files a user names. Nothing here may block: a FIFO without a
// writer or reader, or a device, named where a file is expected must never
// hang start-up or shutdown. Outputs remember whether this run created them,
// because a failed write may only ever remove a file that we made ourselves.
#pragma once

#include <cstdint>
#include <cstdio>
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
