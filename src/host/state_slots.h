// The player's state slots: F6 saves the machine into the current slot, F7
// picks the next of ten, F8 loads the current one; the window's title says
// what was done. The slots live beside the settings file, named after the
// cartridge file: "game.a78" keeps slot 3 in "game.st3".
#pragma once

#include <string>

constexpr int kStateSlots = 10;
std::string state_slot_base(const char* file_name);
void state_slots_set_game(const char* file_name);
std::string state_slot_file(int slot);
// Acts on the state key pressed since the last frame, if any.
void state_slots_check_keys();
