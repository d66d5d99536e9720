#include "host/clock.h"

#include <ctime>

#include "machine/vmachine.h"

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t uclock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kClockTicksPerSecond +
         static_cast<int64_t>(now.tv_nsec) * kClockTicksPerSecond / kNanosecondsPerSecond;
}

void uclock_sleep_until(int64_t ticks) {
  // Rounded up, so that the clock has surely reached `ticks` on waking.
  const int64_t seconds = ticks / kClockTicksPerSecond;
  const int64_t rest = ticks % kClockTicksPerSecond;
  timespec due{};
  due.tv_sec = static_cast<time_t>(seconds);
  due.tv_nsec = static_cast<long>((rest * kNanosecondsPerSecond + kClockTicksPerSecond - 1) /
                                  kClockTicksPerSecond);
  // An absolute deadline: a late wake-up or a signal does not push the next
  // frame later, as a relative sleep would.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
}
