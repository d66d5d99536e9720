// The host side: the window and its palette, the audio stream, the start-up and
// shutdown of the library layer, and the switch between the emulation and the
// text-mode monitor. The host reads the machine (MARIA's frame, the controller
// record it fills) and the machine never names the host: the frame loop calls
// it through the hooks that start-up installs, and the input handlers through
// the sampler that init_system installs and close_system takes away.
#pragma once

#include <string>

#include <cstdint>

#include "host/audio.h"


constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenHeightModeX = 240;
constexpr int kSoundRate = 31400;

// Video output and palette.
extern const uint8_t palette[256][3];  // the console's colours, RRGGBB per colour number

void normal_mode();
// The window's title: the program's name and the game's, which is the title
// in the cartridge's header, or the file's name when the header has none.
std::string window_title(const char* header_title, const char* file_name);
void set_game_name(const char* header_title, const char* file_name);
// The player's state slots live beside the settings file, named after the
// cartridge file: "game.a78" keeps slot 3 in "game.st3".
constexpr int kStateSlots = 10;
std::string state_slot_base(const char* file_name);
std::string state_slot_file(int slot);
// The largest whole scale at which a picture of width x height fits a
// screen of screen_width x screen_height; at least 1.
int largest_scale(int width, int height, int screen_width, int screen_height);
// Shows the rows of maria_frame from first_line on in the window.
void put_image();
// Writes what the screen shows as a PNG; 0 on success, else 1 after a message.
int save_snapshot(const char* filename);

// Audio output.
extern HAC voice;             // the voice that plays the stream
extern AUDIOWAVE wave;        // the looped stream buffer of three chunks
extern int32_t position;      // the voice's play position, as last read
extern int32_t chunkPosition; // offset of the chunk due to be filled next

// Non-zero when the chosen device could not be opened, having said why; the
// run then goes on without sound.
int init_sound();
void process_sound();
void close_sound();

// Host start-up and shutdown. init_system gives 0 when the host is ready,
// kHostFailedSilently for a failure not yet reported, kHostFailedAndSaid for
// one it has reported.
constexpr int kHostFailedSilently = 1;
constexpr int kHostFailedAndSaid = 2;
int init_system();
void close_system();
void enter_debug();
void exit_debug();

// Before each frame: tops up the sound stream and waits for the speed limiter.
void host_begin_frame();


// Keys the frame loop asks about; in a headless run no key is ever held.
bool host_quit_requested();    // Q held, or the window's close button
bool host_debug_requested();   // F12 pressed since the last call
// Waits for Enter in the window or on the terminal.
void wait_for_enter();
