// A monotonic clock in ticks of 1/1,193,180 s, for the speed limiter.
#pragma once

#include <cstdint>

int64_t uclock();
