// Our free boot ROM (roms/bootrom.asm), built into the browser build so that
// a page starts games without a file of the player's; the build assembles
// the image and turns it into this array.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t kBuiltInBios[];
extern const size_t kBuiltInBiosSize;
