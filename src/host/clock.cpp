#include "host/clock.h"

#include <ctime>

#include "machine/vmachine.h"

int64_t uclock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kClockTicksPerSecond +
         static_cast<int64_t>(now.tv_nsec) * kClockTicksPerSecond / 1000000000;
}
