// The settings file "k7800.cfg" (through Allegro's configuration functions),
// laid out by the settings table (settings/settings_table.h) and the key
// table (host/keys.h); and the loaders of the BIOS image "7800.rom" and of
// cartridge images: they read the files, and the cartridge slot
// (machine/cart.h) takes the bytes.
#pragma once

#include <string>

#include "settings/resource.h"

constexpr const char* kBiosFile = "7800.rom";
constexpr const char* kFirstDefaultCart = "poleii.a78";
constexpr const char* kDemoCart = "demo.a78";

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
// The folder of the running program, with its "/" at the end ("" when the
// system does not say).
std::string program_directory();
// Where "7800.rom" is: the current directory, then beside the cartridge
// file, then beside the program (where the build puts our free boot ROM),
// then the settings' cartridge path. The first place that holds an entry of
// that name, as an absolute name; "" when none does.
std::string find_bios_file(const std::string& cart_file);
// The cartridge of a run that names none: "poleii.a78" where a bare name
// finds it (the current directory, or the settings' path), otherwise the
// demo cartridge "demo.a78" beside the program.
std::string default_cart_file();
// Load the BIOS image (after a line naming it; "" for none found) and a
// cartridge (named as loaded, or with the cartridge directory prefix when it
// has no directory). 0, or 1 after one line saying why.
int load_bios_file(const std::string& path);
int load_cart_file(const char* name);
