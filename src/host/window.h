// The window: the rows of MARIA's frame shown at a whole scale in an 8-bit
// window of the graphics library (or on the full screen, F11 or Alt+Enter)
// through the console's palette; its title, which names the game and, for a
// moment, what a state key did; the keys that belong to it (Q and the close
// button end the run, Enter starts it); and snapshots of what it shows.
#pragma once

#include <string>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenHeightModeX = 240;

// The window's title: the program's name and the game's, which is the title
// in the cartridge's header, or the file's name when the header has none.
std::string window_title(const char* header_title, const char* file_name);
void window_set_game(const char* header_title, const char* file_name);
// The largest whole scale at which a picture of width x height fits a
// screen of screen_width x screen_height; at least 1.
int largest_scale(int width, int height, int screen_width, int screen_height);

// Makes the picture's buffer and colours; non-zero after a message when it
// cannot. The window itself opens with window_show.
int window_start();
void window_stop();
// Opens the window if it is not open and puts the emulator's palette in;
// nothing in a headless run.
void window_show();
// Closes the window, for the monitor's turn on the terminal.
void window_hide();
// Shows the rows of maria_frame from first_line on in the window.
void window_show_frame();
// Writes what the screen shows as a PNG; 0 on success, else 1 after a message.
int window_save_snapshot(const char* filename);

// The window's keys of each frame: the full-screen switch, and the end of a
// note in the title.
void window_check_keys();
// Says `note` on the terminal and, for a couple of seconds, in the title.
void window_note_in_title(const std::string& note);
// Q held, the window's close button, or no window.
bool window_quit_requested();
// Waits for Enter in the window or on the terminal.
void window_wait_for_enter();
