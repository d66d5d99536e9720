#include "host/host.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/joystick.h"
#include "host/keys.h"
#include "host/movie.h"
#include "host/rewind_key.h"
#include "host/signals.h"
#include "host/sound_stream.h"
#include "host/speed_limiter.h"
#include "host/state_slots.h"
#include "host/window.h"
#include "machine/vmachine.h"
#include "settings/resource.h"

static bool f12_was_down = false;

void host_set_game(const char* header_title, const char* file_name) {
  window_set_game(header_title, file_name);
  state_slots_set_game(file_name);
}

// The library's X11 mouse starts "warped" after install_mouse places it:
// for a while it moves its own pointer by relative steps, pulls the X pointer
// back to the window's middle and drops the motion that follows, so a move
// made then is lost and the paddle stays where it was. With the hardware
// cursor allowed (where the X server has ARGB cursors) it takes the X
// pointer's place as it is, from the start.
static void mouse_follows_the_pointer() { enable_hardware_cursor(); }

static void init_keyboard() {
  if (app_data.headless) return;
  install_keyboard();
  keys_forget_presses();
  keys_start_latching();
}

// Why the library could not start: most often there is no X display.
static const char* display_problem() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return "DISPLAY is not set";
  return allegro_error[0] != '\0' ? allegro_error : "the X server did not answer";
}

// Start-up ran the library without a system of its own; it restarts here
// with the real one, and is given its sections of the settings file in
// memory (it never reads or writes the file).
static int start_library() {
  allegro_exit();
  int failed = app_data.headless ? install_allegro(SYSTEM_NONE, &errno, atexit) : allegro_init();
  // The library may have put signal handlers of its own in; ours go first,
  // so that the terminal and a recording are put right before it ends us.
  signals_install();
  library_config_from_settings_file();
  return failed;
}

int host_start() {
  if (start_library() != 0) {
    std::printf("No display to open a window on (%s); use -headless to run without one\n",
                display_problem());
    return kHostFailedAndSaid;
  }
  // The library's own id already begins with its name.
  std::printf("Using %s\n", allegro_id);
  std::printf("Initializing joystick...\n");
  if (joystick_wanted() && joystick_start() != 0) {
    std::printf("Could not find joystick, joystick disabled\n");
    app_data.stick = 0;
    if (app_data.controller1 > kFromKeyboard) app_data.controller1 = kFromKeyboard;
    if (app_data.controller2 > kFromKeyboard) app_data.controller2 = kFromKeyboard;
  }
  std::printf("Initializing sound system...\n");
  // A recording asked for and not made would be found missing only after
  // the game, so the run does not start without it.
  if (app_data.sound_en && sound_stream_open() != 0 && app_data.wav[0] != '\0') return kHostFailedAndSaid;
  std::printf("Initializing display....\n");
  if (window_start() != 0) return kHostFailedSilently;
  std::printf("Initializing keyboard...\n");
  init_keyboard();
  const bool wants_mouse = console_input.paddles[0] || console_input.paddles[1] ||
                           console_input.light_gun_port < kControllers;
  if (!app_data.headless && wants_mouse) {
    if (install_mouse() < 0)
      std::printf("No mouse for the paddles or the light gun\n");
    else
      mouse_follows_the_pointer();
  }
  input_sampler = host_sample_input;
  return 0;
}

void host_stop() {
  input_sampler = nullptr;
  if (app_data.sound_en) sound_stream_close();
  window_stop();
  if (!app_data.headless) remove_keyboard();
  allegro_exit();
}

void host_enter_monitor() {
  if (app_data.headless) return;
  window_hide();
  remove_keyboard();
}

void host_leave_monitor() {
  if (app_data.headless) return;
  window_show();
  init_keyboard();
}

void host_begin_frame() {
  if (!app_data.headless) {
    keys_frame_begins();
    keys_turn_difficulty_switches(&console_input);
    window_check_keys();
    state_slots_check_keys();
    rewind_key_check();
  }
  if (!movie_begin_frame()) std::printf("The movie has ended; the keyboard has the controls\n");
  if (app_data.sound_en) sound_stream_update();
  if (app_data.limit) speed_limiter_wait();
}

bool host_quit_requested() {
  if (signals_quit_requested()) return true;
  if (app_data.headless) return movie_ran_out();
  return window_quit_requested();
}

bool host_debug_requested() {
  if (app_data.headless) return false;
  const bool down = key[KEY_F12] != 0;
  const bool pressed = down && !f12_was_down;
  f12_was_down = down;
  return pressed;
}
