// The settings file "k7800.cfg" (through Allegro's configuration functions),
// laid out by the settings table (settings/settings_table.h) and the key
// table (host/keys.h); and the loaders of the BIOS image "7800.rom" and of
// cartridge images: they read the files, and the cartridge slot
// (machine/cart.h) takes the bytes.
#pragma once

#include "settings/resource.h"

constexpr const char* kBiosFile = "7800.rom";

// False, after saying why, when "k7800.cfg" exists but cannot be read as a
// regular file: the run must not go on with defaults and then write them
// over the user's settings.
bool config_file_usable();
// Writes a settings file of defaults when there is none; an existing one is
// never extended.
void create_default_config();
// Fills app_data from the settings file: a key missing gives its default, a
// value that cannot be used one line and the default or the nearest in range.
void read_config();
// Writes the sound device chosen at the prompt into the settings file.
void store_sound_device();
// Load the BIOS image and a cartridge (named as loaded, or with the
// cartridge directory prefix when it has no directory). 0, or 1 after one
// line saying why.
int load_bios_file();
int load_cart_file(const char* name);
