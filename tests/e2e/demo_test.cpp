// The demo cartridge, booted through the free boot ROM: its picture in a
// headless snapshot of the real k7800, and its answers to the controllers
// and switches, its tune and its tones on the machine alone. Places and
// colours are those of the layout documented at the top of roms/demo.asm
// (snapshot and window rows are scanline - 32).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "machine/cart.h"
#include "machine/input.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "support/test_support.h"
#include "tia/tia.h"

using namespace k7800_test;

namespace {

// Colours of the demo's default scheme.
constexpr int kTopBack = 0x00;
constexpr int kFloorBack = 0x04;
constexpr int kTitle = 0x0F;
constexpr int kHelp = 0x1C;
constexpr int kBars[8] = {0x14, 0x34, 0x54, 0x74, 0x94, 0xB4, 0xD4, 0xF4};
constexpr int kBand[4] = {0x36, 0x1A, 0xC8, 0x86};
constexpr int kSprite1Outline = 0x2A;
constexpr int kSprite1Fill = 0x1E;
constexpr int kSprite2Fill = 0xAE;
constexpr int kEyes = 0x00;
constexpr int kBrick[3] = {0x0F, 0x26, 0x44};
constexpr int kSchemeStep = 0x40;

// Row of the middle line of playfield zone `zone`.
constexpr int bar_row(int zone) { return 56 + 16 * zone + 8; }
constexpr int kBarProbeX = 316;  // right of every brick

// Sprite 1 at its start: x 64-79, rows 96-111; sprite 2 at x 224-239.
constexpr int kSprite1FillX = 70;
constexpr int kSpriteRow = 104;  // sprite row 8, all fill between the outlines
constexpr int kSprite2FillX = 230;

struct Probe {
  int x, y, colour;
  const char* what;
};

TEST(DemoTest, SnapshotShowsEveryPartOfTheLayout) {
  TempDir dir;
  install_cart(dir, demo_cart_path(), "demo.a78");
  RunResult run = run_k7800(
      {"./demo.a78", "-headless", "-nosound", "-nolimit", "-frames=60", "-snap=shot.png"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  Image image = read_png(dir.file("shot.png"));
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 243) << "the whole NTSC picture";
  // The probes count rows from scanline 32; the picture starts at 16.
  constexpr int kAbove = 16;

  std::vector<Probe> probes = {
      {160, 4, kTopBack, "above the title"},
      {92, 8, kTitle, "K of the title, top left"},
      {94, 8, kTopBack, "inside the K"},
      {225, 14, kTitle, "O of the title, lower right"},
      {40, 24, kHelp, "F of the help line: the DLI recoloured P0C2"},
      {46, 24, kHelp, "F of the help line"},
      {47, 24, kTopBack, "right of the F"},
      {4, 44, kBand[0], "320C band stripe 0"},
      {12, 44, kBand[1], "320C band stripe 1"},
      {20, 44, kBand[2], "320C band stripe 2"},
      {28, 44, kBand[3], "320C band stripe 3"},
      {164, 44, kBand[0], "320C band, third header"},
      {319, 47, kBand[3], "320C band, right end"},
      {160, 52, kTopBack, "below the band"},
      {24, 60, kBrick[0], "brick of zone 0, colour 1"},
      {32, 60, kBrick[1], "brick of zone 0, colour 2"},
      {40, 60, kBrick[2], "brick of zone 0, colour 3"},
      {24, 70, kBars[0], "brick's empty bottom lines"},
      {60, 76, kBrick[0], "brick of zone 1"},
      {kSprite1FillX, kSpriteRow, kSprite1Fill, "sprite 1 fill"},
      {64, kSpriteRow, kSprite1Outline, "sprite 1 outline"},
      {68, 101, kEyes, "sprite 1 eye"},
      {kSprite2FillX, kSpriteRow, kSprite2Fill, "sprite 2 fill"},
      {226, 101, kEyes, "sprite 2 eye"},
      {kSprite1FillX, 96, kSprite1Outline, "sprite 1 top row"},
      // Holey DMA: every line of the sprites' columns outside their 16 rows
      // is fetched from a hole full of set bits, so only a skip leaves the bar.
      {kSprite1FillX, 92, kBars[2], "above sprite 1 in its top zone"},
      {kSprite1FillX, 115, kBars[3], "below sprite 1 in its bottom zone"},
      {kSprite1FillX, bar_row(0), kBars[0], "sprite 1's column in a zone it is not in"},
      {kSprite2FillX, bar_row(6), kBars[6], "sprite 2's column in a zone it is not in"},
      {160, 190, kFloorBack, "floor"},
  };
  for (int zone = 0; zone < 8; ++zone) {
    probes.push_back({kBarProbeX, bar_row(zone), kBars[zone], "colour bar of a playfield zone"});
  }
  for (const Probe& p : probes) {
    EXPECT_EQ(image.pixel(p.x, p.y + kAbove), console_rgb(p.colour))
        << p.what << " at " << p.x << "," << p.y << std::hex << ": saw " << image.pixel(p.x, p.y + kAbove)
        << ", wanted colour " << p.colour;
  }
}

// The demo on the machine alone, with no host: booted through our boot ROM,
// its controllers and switches set in the input record before each frame,
// its picture read from MARIA's frame and its sound from the chips' own
// samples, as the sound output would take them once a frame.
constexpr int kFirstLine = 32;  // the window's first scanline
constexpr int kRate = 31400;
constexpr int kFramesPerSecond = 60;
constexpr int64_t kBooted = 60;  // frames after which the demo shows its picture

using Hold = std::function<void(int64_t frame, ConsoleInput* input)>;
using Look = std::function<void(int64_t frame)>;

// What the running test gives the frame loop's hooks, which are plain
// functions.
Hold hold_now;
Look look_now;
std::vector<uint8_t> tia_samples;    // 0-120, four a volume step
std::vector<uint16_t> pokey_samples;  // 8.8 fixed point, kPokeyLevelOne a volume step

// The sound of the frames before this one: sample i is at i / kRate s.
void take_sound() {
  const size_t due = static_cast<size_t>(frame_loop.frames_run * kRate / kFramesPerSecond);
  const size_t n = due - tia_samples.size();
  tia_samples.resize(due);
  tia_sound_process(tia_samples.data() + due - n, static_cast<unsigned>(n));
  pokey_run_to(machine_cycle());
  uint16_t block[1024];
  while (unsigned got = pokey_take_samples(block, 1024)) {
    pokey_samples.insert(pokey_samples.end(), block, block + got);
  }
}

void begin_frame() {
  take_sound();
  console_input = ConsoleInput{};
  if (hold_now) hold_now(frame_loop.frames_run, &console_input);
}

void end_frame() {
  if (look_now) look_now(frame_loop.frames_run);
}

class DemoMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    frame_loop.frames_run = 0;
    ASSERT_NO_FATAL_FAILURE(load_boot_rom_and_cart(demo_cart_path()));
    tia_sound_init(kRate, kRate);
    pokey_set_sample_rate(kRate, kFramesPerSecond * kMariaNtscScanlines * kCyclesPerScanline);
    tia_samples.clear();
    pokey_samples.clear();
    frame_loop_host = FrameLoopHost{};
    frame_loop_host.begin_frame = begin_frame;
    frame_loop_host.end_frame = end_frame;
  }

  void TearDown() override {
    frame_loop_host = FrameLoopHost{};
    hold_now = nullptr;
    look_now = nullptr;
    console_input = ConsoleInput{};
    close_7800();
  }

  // Runs the machine from power-on for `frames` frames; `hold` sets what is
  // held in each, `look` sees each one drawn.
  static void run(int64_t frames, const Hold& hold, const Look& look) {
    hold_now = hold;
    look_now = look;
    frame_loop_host.max_frames = frames;
    machine_power_on();
    mainloop();
    EXPECT_EQ(frame_loop.frames_run, frames);
  }

  // The colour number at window row `y`, 320-mode x `x`.
  static int pixel(int x, int y) { return maria_frame[y + kFirstLine][x]; }

  // First x of row `y` at or after `from` showing `colour`, or -1.
  static int find_colour(int y, int from, int colour) {
    for (int x = from; x < kMariaWidth; ++x) {
      if (pixel(x, y) == colour) return x;
    }
    return -1;
  }

  // The top left corner of what shows `colour` in the playfield, {-1, -1}
  // when nothing does.
  static std::pair<int, int> corner(int colour) {
    for (int y = 56; y < 184; ++y) {
      if (find_colour(y, 0, colour) == -1) continue;
      int left = kMariaWidth;
      for (int row = y; row < 184; ++row) {
        const int x = find_colour(row, 0, colour);
        if (x != -1) left = std::min(left, x);
      }
      return {left, y};
    }
    return {-1, -1};
  }

  static std::vector<uint8_t> picture() {
    return std::vector<uint8_t>(&maria_frame[kFirstLine][0], &maria_frame[kFirstLine + 200][0]);
  }
};

// Each controller moves its own sprite one pixel or line a frame, in each
// direction; Reset brings both back to their start.
TEST_F(DemoMachineTest, ControllersMoveTheirSpritesAndResetBringsThemBack) {
  struct Move {
    int controller;
    bool ControllerInput::*direction;
    int dx, dy;  // in 320-mode x and rows per frame held
    const char* what;
  };
  const Move moves[] = {
      {0, &ControllerInput::right, 2, 0, "controller 1 right"},
      {0, &ControllerInput::down, 0, 1, "controller 1 down"},
      {0, &ControllerInput::left, -2, 0, "controller 1 left"},
      {0, &ControllerInput::up, 0, -1, "controller 1 up"},
      {1, &ControllerInput::right, 2, 0, "controller 2 right"},
      {1, &ControllerInput::up, 0, -1, "controller 2 up"},
      {1, &ControllerInput::left, -2, 0, "controller 2 left"},
      {1, &ControllerInput::down, 0, 1, "controller 2 down"},
      {0, &ControllerInput::right, 2, 0, "controller 1 right, before the reset"},
  };
  constexpr int64_t kHeld = 10;
  constexpr int64_t kStep = kHeld + 3;  // held, then a frame to draw and two idle
  const int64_t reset_at = kBooted + kStep * static_cast<int64_t>(std::size(moves));
  const int fills[2] = {kSprite1Fill, kSprite2Fill};
  std::pair<int, int> start[2], before[2];
  int checked = 0;

  auto hold = [&](int64_t frame, ConsoleInput* input) {
    const int64_t step = (frame - kBooted) / kStep;
    if (frame >= kBooted && step < static_cast<int64_t>(std::size(moves)) &&
        (frame - kBooted) % kStep < kHeld) {
      const Move& m = moves[step];
      input->controller[m.controller].*m.direction = true;
    }
    input->reset = frame >= reset_at && frame < reset_at + 3;
  };
  auto look = [&](int64_t frame) {
    if (frame < kBooted - 1 || frame >= reset_at) return;
    const int64_t step = (frame - kBooted) / kStep;
    if (frame == kBooted - 1) {
      EXPECT_EQ(find_colour(kSpriteRow, 0, kSprite1Fill), 66);
      EXPECT_EQ(find_colour(kSpriteRow, 160, kSprite2Fill), 226);
      for (int n = 0; n < 2; ++n) start[n] = before[n] = corner(fills[n]);
      return;
    }
    if ((frame - kBooted) % kStep != kStep - 1) return;
    const Move& m = moves[step];
    for (int n = 0; n < 2; ++n) {
      const std::pair<int, int> now = corner(fills[n]);
      const bool moved = n == m.controller;
      EXPECT_EQ(now.first - before[n].first, moved ? m.dx * kHeld : 0) << m.what << ", sprite " << n + 1;
      EXPECT_EQ(now.second - before[n].second, moved ? m.dy * kHeld : 0) << m.what << ", sprite " << n + 1;
      before[n] = now;
    }
    ++checked;
  };
  run(reset_at + 10, hold, look);
  EXPECT_EQ(checked, static_cast<int>(std::size(moves)));
  EXPECT_NE(before[0], start[0]);
  EXPECT_EQ(corner(kSprite1Fill), start[0]) << "Reset did not bring sprite 1 back";
  EXPECT_EQ(corner(kSprite2Fill), start[1]) << "Reset did not bring sprite 2 back";
  EXPECT_EQ(find_colour(kSpriteRow, 0, kSprite1Fill), 66);
}

// Pause stops all movement, held directions too, until it is pressed again;
// each press of Select moves the bars and the band to the next of four
// colour schemes, and leaves the title as it was.
TEST_F(DemoMachineTest, PauseFreezesThePictureAndSelectChangesTheColours) {
  constexpr int64_t kPause = kBooted;            // pressed for 3 frames
  constexpr int64_t kRightWhilePaused = kPause + 10;  // held for 20 frames
  constexpr int64_t kPauseAgain = kPause + 40;
  constexpr int64_t kRight = kPauseAgain + 10;   // held for 10 frames
  constexpr int64_t kSelect = kRight + 20;       // pressed for 3 frames, every 10
  constexpr int kSelects = 4;
  std::vector<uint8_t> paused, still, running;
  std::vector<int> bars, bands, titles;

  auto hold = [&](int64_t frame, ConsoleInput* input) {
    input->pause = (frame >= kPause && frame < kPause + 3) ||
                   (frame >= kPauseAgain && frame < kPauseAgain + 3);
    input->controller[0].right = (frame >= kRightWhilePaused && frame < kRightWhilePaused + 20) ||
                                 (frame >= kRight && frame < kRight + 10);
    input->select = frame >= kSelect && (frame - kSelect) % 10 < 3 &&
                    frame < kSelect + 10 * kSelects;
  };
  auto look = [&](int64_t frame) {
    if (frame == kRightWhilePaused - 1) paused = picture();
    if (frame == kPauseAgain - 1) still = picture();
    if (frame == kSelect - 1) running = picture();
    if (frame >= kSelect - 1 && (frame - kSelect + 1) % 10 == 0) {
      bars.push_back(pixel(kBarProbeX, bar_row(0)));
      bands.push_back(pixel(4, 44));
      titles.push_back(pixel(92, 8));
    }
  };
  run(kSelect + 10 * kSelects, hold, look);
  ASSERT_FALSE(paused.empty());
  EXPECT_EQ(paused, still) << "the picture changed while paused";
  EXPECT_NE(still, running) << "the picture stayed frozen after a second Pause";
  EXPECT_EQ(find_colour(kSpriteRow, 0, kSprite1Fill), 66 + 2 * 10) << "moved while paused";

  ASSERT_EQ(bars.size(), static_cast<size_t>(kSelects + 1));
  for (int scheme = 0; scheme <= kSelects; ++scheme) {
    const int shift = (scheme % kSelects) * kSchemeStep;
    EXPECT_EQ(bars[scheme], (kBars[0] + shift) & 0xFF) << "scheme " << scheme;
    EXPECT_EQ(bands[scheme], (kBand[0] + shift) & 0xFF) << "scheme " << scheme;
    EXPECT_EQ(titles[scheme], kTitle) << "the title changed, scheme " << scheme;
  }
}

// The demo starts with a tune of 16 steps of 8 frames on its POKEY, then
// falls silent. Controller 1's buttons play a pure tone on the TIA's
// channel 0 at full volume, at 31400 / (2 (AUDF + 1)) Hz: AUDF 15 for the
// first button, 23 for the second alone; controller 2's play noise on
// channel 1 at volume 10. Each sounds while its button is held.
TEST_F(DemoMachineTest, FireButtonsPlayAToneAndNoise) {
  constexpr uint8_t kToneHigh = 15 * 4;
  constexpr uint8_t kNoiseHigh = 10 * 4;
  constexpr int64_t kTuneOver = kBooted + 16 * 8 + 4;
  struct Press {
    int controller, button;
    int audf;  // -1: noise
  };
  const Press presses[] = {{0, 0, 15}, {0, 1, 23}, {1, 0, -1}, {1, 1, -1}};
  constexpr int64_t kHeld = 30;
  constexpr int64_t kStep = kHeld + 10;
  auto hold = [&](int64_t frame, ConsoleInput* input) {
    const int64_t step = (frame - kTuneOver) / kStep;
    if (frame < kTuneOver || step >= static_cast<int64_t>(std::size(presses))) return;
    if ((frame - kTuneOver) % kStep >= kHeld) return;
    input->controller[presses[step].controller].button[presses[step].button] = true;
  };
  run(kTuneOver + kStep * static_cast<int64_t>(std::size(presses)) + 1, hold, nullptr);

  // The tune: the POKEY sounds from the start, at many levels, and then rests.
  auto at_frame = [](int64_t frame) { return static_cast<size_t>(frame * kRate / kFramesPerSecond); };
  ASSERT_GT(pokey_samples.size(), at_frame(kTuneOver));
  std::vector<uint8_t> tune_steps;
  for (size_t i = 0; i < at_frame(kTuneOver); ++i) {
    tune_steps.push_back(static_cast<uint8_t>(pokey_samples[i] / kPokeyLevelOne));
  }
  EXPECT_GT(distinct_levels(tune_steps, 0, tune_steps.size()), 4) << "no tune when the demo starts";
  for (size_t i = at_frame(kTuneOver); i < pokey_samples.size(); ++i) {
    ASSERT_EQ(pokey_samples[i], 0) << "the POKEY sounds after its tune, sample " << i;
  }
  EXPECT_EQ(distinct_levels(tia_samples, 0, at_frame(kTuneOver)), 1) << "the TIA sounds unasked";

  for (size_t p = 0; p < std::size(presses); ++p) {
    const Press& press = presses[p];
    const int64_t from = kTuneOver + kStep * static_cast<int64_t>(p);
    // What the press's frames and the quiet frames after them sounded like.
    const std::vector<uint8_t> s(tia_samples.begin() + static_cast<long>(at_frame(from)),
                                 tia_samples.begin() + static_cast<long>(at_frame(from + kStep)));
    const size_t held = at_frame(kHeld);
    const std::string what =
        "controller " + std::to_string(press.controller + 1) + " button " + std::to_string(press.button);
    EXPECT_EQ(distinct_levels(s, held + at_frame(1), s.size()), 1) << what << ": no silence after release";
    if (press.audf < 0) {
      const size_t noise = static_cast<size_t>(std::count(s.begin(), s.end(), kNoiseHigh));
      EXPECT_GT(noise, held / 4) << what << ": no noise";
      EXPECT_EQ(noise + static_cast<size_t>(std::count(s.begin(), s.end(), 0)), s.size())
          << what << ": not noise at one level";
      continue;
    }
    const SquareWave tone = find_square_wave(s, 0, kToneHigh, kRate);
    ASSERT_TRUE(tone.found) << what << ": no tone";
    EXPECT_EQ(tone.other_level, 0u) << what << ": not a pure tone";
    EXPECT_GT(tone.last - tone.first, held - at_frame(1)) << what << ": the tone stops early";
    const double expected = static_cast<double>(kRate) / (2.0 * (press.audf + 1));
    EXPECT_NEAR(tone.frequency, expected, expected * 0.01) << what;
  }
}

}  // namespace
