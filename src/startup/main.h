// Start-up: the entry point's steps (banner, usage, command line) over the
// settings record of settings/resource.h.
#pragma once

#include <cstdio>
#include <string>

#include "settings/resource.h"


// Start-up steps that the option tests drive directly.
// Parses argv[1..argc-1] over app_data into the cartridge name buffer
// (kArgTextMax + 1 bytes). Returns kOptionsRun, kOptionsHelp for -h/--help,
// or kOptionsRefused after printing why an argument was refused. Unknown
// options are reported and passed over.
constexpr int kOptionsRun = 0;
constexpr int kOptionsRefused = 1;
constexpr int kOptionsHelp = 2;
int parse_options(int argc, char** argv, char* cart_name);
// After the settings file is read: whole_picture goes to 0 when the file
// chooses the older 200- or 240-row view.
void choose_view_from_settings();
// The name under which a cartridge argument is opened: a name with a
// directory as it is; a bare name from the current directory when it is
// there, otherwise with the cartridge directory prefix.
std::string cartridge_file_name(const char* name);
// Replaces a path of "." with the directory of the program file argv0.
void set_program_directory(const char* argv0);

// The usage text, which names every option the parser takes (option 0 to
// option_count() - 1), and -h and --help.
void print_usage();
int option_count();
const char* option_name(int option);

// The whole start-up sequence; returns the exit status.
int k7800_main(int argc, char** argv);
