// The console's 256 colours as a television shows them: what every front end
// turns MARIA's colour numbers into (the window, the snapshots, the libretro
// core).
#pragma once

#include <cstdint>

extern const uint8_t palette[256][3];  // RRGGBB per colour number
