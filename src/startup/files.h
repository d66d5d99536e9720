// The settings file "k7800.cfg" (through Allegro's configuration functions)
// and the loaders of the BIOS image "7800.rom" and of cartridge images: they
// read the files, and the cartridge slot (machine/cart.h) takes the bytes.
#pragma once

#include "settings/resource.h"

constexpr const char* kBiosFile = "7800.rom";

// False, after saying why, when "k7800.cfg" exists but cannot be read as a
// regular file: the run must not go on with defaults and then write them
// over the user's settings.
bool config_file_usable();
void check_config();
void get_config();
// Writes the sound device chosen at the prompt into the settings file.
void store_sound_device();
int loadBios();
int loadCart(const char* name);
