// The settings file "k7800.cfg" (read and written by us, settings/ini_file.h),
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

// Reads "k7800.cfg" into settings_file (none there: an empty one). False,
// after saying why, when it exists but is no regular file, cannot be read,
// is larger than 1 MB (refused without reading it) or is not text: the run
// must not go on with defaults and then write them over the user's settings.
bool load_config_file();
// Writes settings_file into "k7800.cfg" when the run changed it, through a
// temporary file renamed over it: a full disk leaves the old file whole.
// False after one line saying why.
bool save_config_file();
// Fills settings_file with the defaults when there was no file (written by
// save_config_file once the host has started); an existing one is never
// extended.
void create_default_config();
// Fills app_data from the settings file: a key missing gives its default, a
// value that cannot be used one line and the default or the nearest in range.
void read_config();
// Writes the sound device chosen at the prompt into the settings file; false
// after one line when it could not be written.
bool store_sound_device();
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
