// The settings file "k7800.cfg" (through Allegro's configuration functions)
// and the loaders of the BIOS image "7800.rom" and of cartridge images: they
// read the files, and the cartridge slot (machine/cart.h) takes the bytes.
#pragma once

constexpr const char* kConfigFile = "k7800.cfg";
constexpr const char* kBiosFile = "7800.rom";

void check_config();
void get_config();
int loadBios();
int loadCart(const char* name);
