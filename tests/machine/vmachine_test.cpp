#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "machine/vmachine.h"
#include "maria/maria.h"

namespace {

// Which of the first frames are drawn for a frame-skip setting.
std::vector<int> drawn_frames(int fr, int frames) {
  uint8_t frame = static_cast<uint8_t>(fr);
  std::vector<int> drawn;
  for (int n = 1; n <= frames; ++n) {
    if (frame_skip_step(&frame, fr) == 0) drawn.push_back(n);
  }
  return drawn;
}

TEST(FrameSkipTest, OneFrameInFrIsDrawn) {
  EXPECT_EQ(drawn_frames(1, 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(drawn_frames(3, 9), (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(drawn_frames(257, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(drawn_frames(0, 512), (std::vector<int>{256, 512}));
}

TEST(LimiterTest, FramesAreDueAtTheRateWithoutDrift) {
  constexpr int64_t kSecond = kClockTicksPerSecond;
  FrameSchedule schedule;
  EXPECT_EQ(limiter_release_time(&schedule, 1000, 60), 1000);  // the first goes at once
  // Early calls wait for their frame's time; 60 frames take one second exactly,
  // although a frame is not a whole number of ticks.
  int64_t release = 0;
  for (int n = 1; n <= 60; ++n) release = limiter_release_time(&schedule, 1000 + (n - 1) * 19000, 60);
  EXPECT_EQ(release, 1000 + kSecond);
  // A frame a little late goes at once, and the next is due on the old grid.
  EXPECT_EQ(limiter_release_time(&schedule, 1000 + kSecond + 20000, 60), 1000 + kSecond + 20000);
  EXPECT_EQ(limiter_release_time(&schedule, 1000 + kSecond + 20000, 60),
            1000 + kSecond + 2 * kSecond / 60);
  // Far behind (the monitor held the machine): a new schedule from now.
  const int64_t later = 1000 + 5 * kSecond;
  EXPECT_EQ(limiter_release_time(&schedule, later, 60), later);
  EXPECT_EQ(limiter_release_time(&schedule, later, 60), later + kSecond / 60);
  // A new rate (a PAL cartridge) starts a schedule of its own.
  EXPECT_EQ(limiter_release_time(&schedule, later, 50), later);
  EXPECT_EQ(limiter_release_time(&schedule, later, 50), later + kSecond / 50);
}

}  // namespace
