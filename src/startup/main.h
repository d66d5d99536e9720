// Start-up: the settings record that the whole program reads, and the entry
// point's steps (banner, usage, command line).
#pragma once

#include <climits>
#include <cstdio>
#include <string>

// Names are limited only by what the system can open.
constexpr int kArgTextMax = PATH_MAX - 1;    // cartridge name, file option values
constexpr int kPathMax = PATH_MAX - 1;       // the cartridge directory prefix
constexpr int kFullNameMax = PATH_MAX - 1;   // directory prefix + cartridge name

struct resource {
  int debug;        // 1 = the user asked for the monitor
  int fr;           // one frame in fr is drawn (low 8 bits used)
  int first_line;   // bitmap row shown on the top line of the screen
  int stick;        // 1 = first joystick for controller 1, 0 = keyboard
  int stick_d;      // always set together with stick
  int recal;        // 1 = calibrate the joystick even if a calibration is stored
  int sound_en;     // 1 = sound is produced
  int sound_buf;    // samples per chunk of the sound stream
  char path[kPathMax + 1];  // prefix for cartridge names without a directory
  int limit;        // 1 = at most 60 frames per second
  int modex;        // 1 = 320 x 240 display, 0 = 320 x 200
  int cart_type;    // the loaded cartridge's type word
  // Options of our own, for scripted and headless use.
  int headless;     // 1 = no window, no keyboard handler, no wait for Enter
  int max_frames;   // > 0: quit after this many frames
  char snap[kArgTextMax + 1];  // PNG written on quitting, when not empty
  char wav[kArgTextMax + 1];   // WAV recording chosen without the prompt, when not empty
  int scale;        // window size factor 1-4
};

extern resource app_data;

// Start-up steps that tests drive directly.
void print_banner();
void print_usage();
// Parses argv[1..argc-1] over app_data into the cartridge name buffer
// (kArgTextMax + 1 bytes). Returns kOptionsRun, kOptionsHelp for -h/--help,
// or kOptionsRefused after printing why an argument was refused. Unknown
// options are reported and passed over.
constexpr int kOptionsRun = 0;
constexpr int kOptionsRefused = 1;
constexpr int kOptionsHelp = 2;
int parse_options(int argc, char** argv, char* cart_name);
// The name under which a cartridge argument is opened: a name with a
// directory as it is; a bare name from the current directory when it is
// there, otherwise with the cartridge directory prefix.
std::string cartridge_file_name(const char* name);
// Replaces a path of "." with the directory of the program file argv0.
void set_program_directory(const char* argv0);

// The whole start-up sequence; returns the exit status.
int k7800_main(int argc, char** argv);
