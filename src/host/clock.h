// A monotonic clock in ticks of 1/1,193,180 s, for the speed limiter, and a
// sleep until a reading of it.
#pragma once

#include <cstdint>

int64_t uclock();
// Sleeps until uclock() reaches `ticks`; returns at once when it has, and
// early when a signal arrives (the caller looks at the clock again).
void uclock_sleep_until(int64_t ticks);
