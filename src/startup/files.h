// The settings file "k7800.cfg" (through Allegro's configuration functions)
// and the loaders of the BIOS image "7800.rom" and of cartridge images.
#pragma once

constexpr const char* kConfigFile = "k7800.cfg";
constexpr const char* kBiosFile = "7800.rom";
constexpr int kCartHeaderSize = 128;
constexpr unsigned long kCartMaxSize = 0xC000;   // 48 KB ending at 0xFFFF
constexpr int kPageSize = 4096;

void check_config();
void get_config();
int loadBios();
int loadCart(const char* name);
