// The console's 256 colours as the window and the snapshots show them.
#pragma once

#include <cstdint>

extern const uint8_t palette[256][3];  // RRGGBB per colour number
