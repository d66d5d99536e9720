#include "host/state_slots.h"

#include <cstdio>
#include <string>

#include "host/fileio.h"
#include "host/keys.h"
#include "host/movie.h"
#include "host/state_file.h"
#include "host/window.h"

static std::string state_base = "k7800";  // the cartridge file's name without folder or extension
static int state_slot = 0;

std::string state_slot_base(const char* file_name) {
  std::string base = file_name;
  const size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base.empty() ? "k7800" : base;
}

void state_slots_set_game(const char* file_name) { state_base = state_slot_base(file_name); }

std::string state_slot_file(int slot) { return state_base + ".st" + std::to_string(slot); }

void state_slots_check_keys() {
  StateKey pressed = keys_take_state_key();
  // A movie is one unbroken run: a state loaded into it would make a replay
  // that no longer matches the recording.
  if (pressed == StateKey::kLoad && movie_active()) {
    std::printf("No states are loaded while a movie records or plays\n");
    pressed = StateKey::kNone;
  }
  const std::string file = state_slot_file(state_slot);
  if (pressed == StateKey::kNextSlot) {
    state_slot = (state_slot + 1) % kStateSlots;
    window_note_in_title("State slot " + std::to_string(state_slot));
  } else if (pressed == StateKey::kSave) {
    // "game.st0" may be the very cartridge that runs, or another file of the run.
    if (const char* what = output_guard_conflict(file.c_str(), "slot")) {
      std::printf("Slot %d (%s) would overwrite %s; nothing saved\n", state_slot, file.c_str(), what);
    } else if (state_file_save(file.c_str()) == 0) window_note_in_title("Saved slot " + std::to_string(state_slot));
  } else if (pressed == StateKey::kLoad) {
    if (state_file_load(file.c_str()) == 0) window_note_in_title("Loaded slot " + std::to_string(state_slot));
  }
  std::fflush(stdout);
}
