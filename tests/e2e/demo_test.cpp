// The demo cartridge, booted through the free boot ROM by the real k7800:
// its picture in a headless snapshot, its answers to keys in a window on a
// private X server, and its tune and tones in a recording. Places and colours are
// those of the layout documented at the top of roms/demo.asm (snapshot and
// window rows are scanline - 32).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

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
  install_boot_rom(dir);
  copy_file(demo_cart_path(), dir.file("demo.a78"));
  RunResult run = run_k7800(
      {"./demo.a78", "-headless", "-nosound", "-nolimit", "-frames=60", "-snap=shot.png"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  Image image = read_png(dir.file("shot.png"));
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);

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
    EXPECT_EQ(image.pixel(p.x, p.y), console_rgb(p.colour))
        << p.what << " at " << p.x << "," << p.y << std::hex << ": saw " << image.pixel(p.x, p.y)
        << ", wanted colour " << p.colour;
  }
}

class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    install_boot_rom(dir_);
    copy_file(demo_cart_path(), dir_.file("demo.a78"));
  }

  void start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"./demo.a78"};
    args.insert(args.end(), extra.begin(), extra.end());
    run_ = std::make_unique<BackgroundRun>(
        args, dir_.path(),
        std::vector<std::string>{"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=dummy"});
    window_ = x_.wait_for_window("Kestrel 7800");
    usleep(500000);
  }

  void keys(const std::string& action, const std::string& name) {
    x_.xdotool(action + " --window " + window_ + " " + name);
  }

  // Held for a few frames, as a person would press it: the frame loop looks
  // at the keys once a frame.
  void press(const std::string& name, int milliseconds = 200) {
    keys("keydown", name);
    usleep(milliseconds * 1000);
    keys("keyup", name);
    usleep(200000);
  }

  // Holds a key until the window shows what `seen` looks for, or 5 s.
  bool hold_until(const std::string& name, const std::function<bool(const Image&)>& seen) {
    keys("keydown", name);
    bool result = false;
    for (int attempt = 0; attempt < 50 && !result; ++attempt) {
      usleep(100000);
      Image image = shot("held.png");
      result = image.width == 320 && seen(image);
    }
    keys("keyup", name);
    usleep(200000);
    return result;
  }

  Image shot(const std::string& name) {
    if (!x_.screenshot(window_, dir_.file(name))) return Image{};
    return read_png(dir_.file(name));
  }

  void quit() {
    press("q");
    EXPECT_EQ(run_->wait(30).status, 0);
  }

  // First x of row `y` at or after `from` showing `colour`, or -1.
  static int find_colour(const Image& image, int y, int from, int colour) {
    for (int x = from; x < image.width; ++x) {
      if (close_colour(image.pixel(x, y), window_rgb(colour))) return x;
    }
    return -1;
  }

  // Whether `colour` shows anywhere in rows y0 to y1 - 1.
  static bool colour_in_rows(const Image& image, int y0, int y1, int colour) {
    for (int y = y0; y < y1; ++y) {
      if (find_colour(image, y, 0, colour) != -1) return true;
    }
    return false;
  }

  XServer x_;
  TempDir dir_;
  std::unique_ptr<BackgroundRun> run_;
  std::string window_;
};

TEST_F(DemoWindowTest, ControllersMoveTheirSpritesAndResetBringsThemBack) {
  start({"-nosound"});
  ASSERT_FALSE(window_.empty()) << x_.display() << run_->wait(1).output;
  Image before = shot("before.png");
  ASSERT_EQ(before.width, 320);
  EXPECT_EQ(find_colour(before, kSpriteRow, 0, kSprite1Fill), 66);
  EXPECT_EQ(find_colour(before, kSpriteRow, 160, kSprite2Fill), 226);

  // Sprite 1 fill starts at x 66, sprite 2's at 226, both on rows 96-111.
  EXPECT_TRUE(hold_until("Right", [](const Image& image) {
    return find_colour(image, kSpriteRow, 0, kSprite1Fill) > 66 + 8 &&
           close_colour(image.pixel(kSprite1FillX, kSpriteRow), window_rgb(kBars[3]));
  })) << "sprite 1 did not go right";
  EXPECT_TRUE(hold_until("f", [](const Image& image) {  // controller 2 right
    return find_colour(image, kSpriteRow, 160, kSprite2Fill) > 226 + 8;
  })) << "sprite 2 did not go right";
  EXPECT_TRUE(hold_until("Down", [](const Image& image) {
    return colour_in_rows(image, 112, 184, kSprite1Fill);
  })) << "sprite 1 did not go down";
  EXPECT_TRUE(hold_until("e", [](const Image& image) {  // controller 2 up
    return colour_in_rows(image, 56, 96, kSprite2Fill);
  })) << "sprite 2 did not go up";

  EXPECT_TRUE(hold_until("F1", [](const Image& image) {
    return find_colour(image, kSpriteRow, 0, kSprite1Fill) == 66 &&
           find_colour(image, kSpriteRow, 160, kSprite2Fill) == 226;
  })) << "Reset did not bring the sprites back";
  quit();
}

TEST_F(DemoWindowTest, PauseFreezesThePictureAndSelectChangesTheColours) {
  start({"-nosound"});
  ASSERT_FALSE(window_.empty()) << x_.display() << run_->wait(1).output;
  press("F3", 300);
  Image paused = shot("paused.png");
  ASSERT_EQ(paused.width, 320);
  press("Right", 400);
  Image still = shot("still.png");
  ASSERT_EQ(still.width, 320);
  EXPECT_EQ(paused.rgb, still.rgb) << "the picture changed while paused";

  press("F3", 300);
  press("Right", 300);
  Image running = shot("running.png");
  ASSERT_EQ(running.width, 320);
  EXPECT_NE(still.rgb, running.rgb) << "the picture stayed frozen after a second Pause";
  EXPECT_TRUE(close_colour(running.pixel(kSprite1FillX, kSpriteRow), window_rgb(kBars[3])));

  EXPECT_TRUE(close_colour(running.pixel(kBarProbeX, bar_row(0)), window_rgb(kBars[0])));
  press("F2", 300);
  Image recoloured = shot("recoloured.png");
  ASSERT_EQ(recoloured.width, 320);
  EXPECT_TRUE(close_colour(recoloured.pixel(kBarProbeX, bar_row(0)),
                           window_rgb((kBars[0] + kSchemeStep) & 0xFF)));
  EXPECT_TRUE(close_colour(recoloured.pixel(4, 44), window_rgb((kBand[0] + kSchemeStep) & 0xFF)));
  EXPECT_TRUE(close_colour(recoloured.pixel(92, 8), window_rgb(kTitle))) << "the title changed";
  quit();
}

// The demo starts with a tune of 16 steps of 8 frames on its POKEY, then
// falls silent. Controller 1's first button (left Ctrl) plays a pure tone on
// the TIA's channel 0 at 31400 / (2 (15 + 1)) Hz, full volume; controller 2's
// (right Ctrl) noise on channel 1 at volume 10. With a POKEY on the
// cartridge, a channel's volume step is 127 / 90 of a sample step (six
// channels at full volume make the largest sample).
constexpr int kRate = 31400;
constexpr int kToneAudf = 15;
constexpr uint8_t kRest = 128;               // silence in unsigned 8-bit PCM
constexpr uint8_t mixed(int steps) { return static_cast<uint8_t>(kRest + (steps * 127 + 45) / 90); }
constexpr uint8_t kToneHigh = mixed(15);
constexpr uint8_t kNoiseHigh = mixed(10);
// The tune's samples, and the three chunks the stream runs ahead with.
constexpr size_t kTuneSamples = 16 * 8 * kRate / 60 + 3 * 1024;

TEST_F(DemoWindowTest, FireButtonsPlayAToneAndNoise) {
  start({"-wav=out.wav"});
  ASSERT_FALSE(window_.empty()) << x_.display() << run_->wait(1).output;
  usleep(3000000);  // the tune is over after 2.1 s
  press("Control_L", 1500);
  usleep(300000);
  press("Control_R", 500);
  usleep(300000);
  quit();

  const std::vector<uint8_t> wav = read_bytes(dir_.file("out.wav"));
  ASSERT_GE(wav.size(), 44u);
  const uint32_t data_size = le32(wav, 40);
  ASSERT_GE(wav.size(), 44u + data_size);
  const std::vector<uint8_t> s(wav.begin() + 44, wav.begin() + 44 + data_size);

  // The tune: sound of many levels from the start.
  ASSERT_GT(s.size(), kTuneSamples);
  std::vector<int> seen(256);
  for (size_t i = 0; i < kTuneSamples; ++i) seen[s[i]] = 1;
  int levels = 0;
  for (int v : seen) levels += v;
  EXPECT_GT(levels, 8) << "no tune when the demo starts";

  // The tone, after the tune (on a busy machine the demo may run behind the
  // key presses, and the tone begin under the tune's end): from its first
  // high sample to its last; only two levels.
  size_t first = 0, last = 0, noise = 0;
  bool any = false;
  for (size_t i = kTuneSamples; i < s.size(); ++i) {
    if (s[i] == kNoiseHigh) ++noise;
    if (s[i] != kToneHigh) continue;
    if (!any) first = i;
    last = i;
    any = true;
  }
  ASSERT_TRUE(any) << "no tone in the recording";
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 4)) << "the tone lasts under 0.25 s";
  size_t edges = 0, first_edge = 0, last_edge = 0;
  for (size_t i = first + 1; i <= last; ++i) {
    ASSERT_TRUE(s[i] == kRest || s[i] == kToneHigh) << "not a pure tone at sample " << i;
    if (s[i - 1] == kRest && s[i] == kToneHigh) {
      if (edges == 0) first_edge = i;
      last_edge = i;
      ++edges;
    }
  }
  ASSERT_GT(edges, 2u);
  const double measured =
      static_cast<double>(edges - 1) * kRate / static_cast<double>(last_edge - first_edge);
  const double expected = static_cast<double>(kRate) / (2.0 * (kToneAudf + 1));
  EXPECT_NEAR(measured, expected, expected * 0.01);

  // Then noise at its own level, after the tone.
  EXPECT_GT(noise, static_cast<size_t>(kRate / 20)) << "no noise for controller 2's button";
  for (size_t i = kTuneSamples; i < first; ++i) ASSERT_NE(s[i], kNoiseHigh) << "noise before the tone";
}

}  // namespace
