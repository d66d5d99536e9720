// The libretro core's options, as the frontend shows them (in two
// categories, system and video) and as the core reads them back: which boot
// ROM the console starts from, how much of the picture is shown, and where
// the difficulty switches stand when a game starts.
#pragma once

#include "libretro.h"

enum class BiosChoice { kAuto, kBuiltIn };  // auto: the system folder's 7800.rom when valid
enum class VisibleArea { kFull, kLines240, kLines200 };

struct RetroOptions {
  BiosChoice bios = BiosChoice::kAuto;
  VisibleArea area = VisibleArea::kFull;
  bool difficulty_b[2] = {false, false};  // left, right: true at B
};

// Hands the options to the frontend: v2 with categories when it takes them,
// else the plain list.
void retro_options_declare(retro_environment_t environ_cb);
// The options as the frontend holds them now.
RetroOptions retro_options_read(retro_environment_t environ_cb);
