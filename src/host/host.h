// The desktop program's host: the start-up and shutdown of the graphics
// library, the joystick, the sound stream, the window and the keyboard, the
// switch between the emulation and the text-mode monitor, and what the host
// does before each frame. The host reads the machine (MARIA's frame, the
// controller record it fills) and the machine never names the host: the
// frame loop calls it through the hooks that start-up installs, and the
// input handlers through the sampler that host_start installs and host_stop
// takes away.
#pragma once

// The game the run plays, for the window's title and the state slots' files.
void host_set_game(const char* header_title, const char* file_name);

// host_start gives 0 when the host is ready, kHostFailedSilently for a
// failure not yet reported, kHostFailedAndSaid for one it has reported.
constexpr int kHostFailedSilently = 1;
constexpr int kHostFailedAndSaid = 2;
int host_start();
void host_stop();
// The monitor has the terminal between these two.
void host_enter_monitor();
void host_leave_monitor();

// Before each frame: the window's and the state keys, the movie's controls,
// the sound stream, and the wait for the speed limiter.
void host_begin_frame();

// Keys the frame loop asks about; in a headless run no key is ever held.
bool host_quit_requested();    // a signal, Q held, or the window's close button
bool host_debug_requested();   // F12 pressed since the last call
