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

// The frame loop on a tiny program, with a listener that records what it is
// told. The program counts frames in 0x2000 by spinning, writes 0x2100, and
// halts at 0x4010.
class FrameLoopTest : public ::testing::Test {
 protected:
  static std::vector<std::string> events;
  static int quit_after;  // the listener answers quit at this many events

  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    const uint8_t program[] = {
        0xEE, 0x00, 0x20,  // 4000 INC $2000
        0xAD, 0x00, 0x21,  // 4003 LDA $2100
        0x8D, 0x01, 0x21,  // 4006 STA $2101
        0xE8,              // 4009 INX
        0xD0, 0xFD,        // 400A BNE 4009
        0xEA, 0xEA, 0xEA,  // 400C NOP NOP NOP
        0xEA,              // 400F NOP
        0x02,              // 4010 a halting opcode
    };
    for (size_t i = 0; i < sizeof program; ++i) memory[0x4000 + i] = program[i];
    memory[0xFFFC] = 0x00;
    memory[0xFFFD] = 0x40;
    init_cpu();
    events.clear();
    quit_after = -1;
    debug_return = 0;
    frame_loop_host = FrameLoopHost{};
    frame_loop_host.max_frames = 3;
    machine_event_hook = [](MachineEvent event, uint16_t address) {
      const char* names[] = {"frame", "break", "watch", "halt"};
      char text[32];
      std::snprintf(text, sizeof text, "%s %04X", names[static_cast<int>(event)], address);
      events.push_back(text);
      return static_cast<int>(events.size()) == quit_after ? kMachineQuit : kMachineRun;
    };
  }
  void TearDown() override {
    machine_event_hook = nullptr;
    frame_loop_host = FrameLoopHost{};
    for (uint16_t address : {0x2101, 0x2100, 0x4009}) m6502SetWatch(address, 0);
    debug_return = 0;
    close_7800();
  }
};

std::vector<std::string> FrameLoopTest::events;
int FrameLoopTest::quit_after;

TEST_F(FrameLoopTest, FramesAndAHaltAreReportedOnce) {
  mainloop();
  EXPECT_EQ(frames_run, 3);
  EXPECT_EQ(events, (std::vector<std::string>{"frame 0000", "halt 4010", "frame 0000", "frame 0000"}));
}

TEST_F(FrameLoopTest, WatchesStopTheSliceAndTheLoopGoesOn) {
  m6502SetWatch(0x2100, kM6502WatchRead);
  m6502SetWatch(0x2101, kM6502WatchWrite);
  m6502SetWatch(0x4009, kM6502WatchExecute);
  frame_loop_host.max_frames = 1;
  mainloop();
  ASSERT_GE(events.size(), 5u);
  // An execute watch stays: the loop through 0x4009 meets it 256 times.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
            (std::vector<std::string>{"frame 0000", "watch 2100", "watch 2101", "break 4009",
                                      "break 4009"}));
  EXPECT_EQ(events.size(), 1u + 2u + 256u + 1u);
  EXPECT_EQ(events.back(), "halt 4010");
  EXPECT_EQ(memory[0x2000], 1);
}

TEST_F(FrameLoopTest, TheListenerCanEndTheLoop) {
  quit_after = 2;
  mainloop();
  EXPECT_EQ(events, (std::vector<std::string>{"frame 0000", "halt 4010"}));
  EXPECT_EQ(debug_return, 1);
  EXPECT_EQ(frames_run, 1);  // the frame under way ends and counts
}

TEST_F(FrameLoopTest, HostFunctionsFrameEachFrame) {
  static std::string calls;
  calls.clear();
  frame_loop_host.begin_frame = [] { calls += "b"; };
  frame_loop_host.end_frame = [] { calls += "e"; };
  frame_loop_host.quit_requested = [] { return calls.size() == 4; };
  frame_loop_host.max_frames = 0;
  mainloop();
  EXPECT_EQ(calls, "bebe");
  EXPECT_EQ(frames_run, 2);
}

}  // namespace
