#include <gtest/gtest.h>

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

TEST(LimiterTest, ReleasesAtSixtyFramesPerSecondAtMost) {
  struct Case {
    int64_t curr;
    int64_t last;
    bool released;
    int64_t last_after;
  };
  const Case cases[] = {
      {19560, 0, false, 0},       // 1193180 / 19560 = 61
      {19561, 0, true, 19561},    // 1193180 / 19561 = 60
      {100, 100, false, 100},     // equal readings count as one tick
      {50, 100, true, 50},        // a clock behind the last release lets go at once
      {1000000, 0, true, 1000000},
  };
  for (const Case& c : cases) {
    int64_t last = c.last;
    EXPECT_EQ(limiter_release(c.curr, &last), c.released) << c.curr << " " << c.last;
    EXPECT_EQ(last, c.last_after);
  }
}

TEST(LimiterTest, PalReleasesAtFiftyFramesPerSecondAtMost) {
  maria_pal_tv = 1;
  int64_t last = 0;
  EXPECT_FALSE(limiter_release(23395, &last));  // 1193180 / 23395 = 51
  EXPECT_TRUE(limiter_release(23396, &last));   // 1193180 / 23396 = 50
  maria_pal_tv = 0;
}

}  // namespace
