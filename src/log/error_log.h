// The error log "error.log": one line for each thing the emulated program did
// that the machine does not build or define (an undefined MARIA read, a
// display mode that is not drawn, a halting opcode); never the well-defined
// register writes of normal play, so that a game that runs as it should
// leaves the file empty. Guest errors are never fatal, and a game can repeat
// one of them thousands of times a second, so the log folds a run of
// identical lines into one line with its count ("undefined MARIA read 1
// (repeated 1,234 times)", the line written that many times in a row) and
// stops at kErrorLogCap bytes with a last line that says so. Lines reach the
// file at every flush_error_log(), which the frame loop calls once a frame,
// so a killed run leaves all but the line under way.
//
// A leaf: the chips, the host and start-up include it, and it includes none
// of them.
#pragma once

#include <cstdint>

constexpr const char* kErrorLogFile = "error.log";
constexpr int64_t kErrorLogCap = 1024 * 1024;  // bytes, the last line included

// Opens `path` for writing, replacing an earlier file; false when it could not
// be created or is a symbolic link (nothing is logged then, errno says why).
bool open_error_log(const char* path);
// One formatted line, normally ending in "\n"; nothing while no log is open.
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands what was logged so far to the file.
void flush_error_log();
// Ends the line under way (with its count) and closes the file.
void close_error_log();
bool error_log_open();
