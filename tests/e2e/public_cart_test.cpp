// A public homebrew cartridge, built by a compiler nobody here wrote, booted
// through our free boot ROM.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "host/keys.h"
#include "machine/input.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "settings/settings_table.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

// The rows below count from scanline 32; the picture starts at 16.
constexpr int kAbove = 16;

TEST(PublicCartTest, SampleBootsAndShowsItsSprite) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  TempDir dir;
  install_cart(dir, shared_testdata() + "/carts/7800basic_simple_sample.a78", "sample.a78");
  RunResult run = run_k7800({"./sample.a78", "-headless", "-nosound", "-nolimit", "-frames=120",
                             "-snap=shot.png"},
                            dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  Image image = read_png(dir.file("shot.png"));
  ASSERT_EQ(image.width, 320);
  // The face sprite sits at the top left on a black screen, in one colour.
  int face = 0;
  int other = 0;
  uint32_t face_colour = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.pixel(x, y);
      if (p == 0) continue;
      if (x < 32 && y < kAbove + 24) {
        ++face;
        face_colour = p;
      } else {
        ++other;
      }
    }
  }
  EXPECT_GT(face, 40);
  EXPECT_EQ(other, 0);
  EXPECT_NE(face_colour, 0u);
  EXPECT_EQ(read_file(dir.file("error.log")).find("CPU halted"), std::string::npos);
}

// The title pictures of the other public cartridges (see the README beside
// them): a background colour that fills most of the screen, and text or
// graphics in a few other colours, where the title is.
TEST(PublicCartTest, TitlePicturesShow) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  struct Case {
    const char* file;
    int background;       // console colour
    int min_background;   // pixels of it, of 77,760
    int colours;          // other colours with at least 300 pixels each
    int title_top;        // rows where the first of them starts
    int title_bottom;
  };
  const Case cases[] = {
      // Title, "PRESS START", score and version lines on black.
      {"astrowing.a78", 0x00, 40000, 4, 0, 20},
      // "Programmed by ...", "COLOR = $0F" and the thanks, blue on white.
      {"color_2001.a78", 0x0F, 60000, 1, 30, 50},
      {"color_2024.a78", 0x0F, 60000, 1, 56, 76},
  };
  for (const Case& c : cases) {
    TempDir dir;
    install_cart(dir, shared_testdata() + "/carts/" + c.file, "cart.a78");
    RunResult run = run_k7800({"./cart.a78", "-headless", "-nosound", "-nolimit", "-frames=300",
                               "-snap=shot.png"},
                              dir.path());
    ASSERT_EQ(run.status, 0) << c.file << "\n" << run.output;
    Image image = read_png(dir.file("shot.png"));
    std::map<uint32_t, int> counts;
    int first_row = -1;
    const uint32_t background = console_rgb(c.background);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint32_t p = image.pixel(x, y);
        ++counts[p];
        if (p != background && first_row < 0) first_row = y;
      }
    }
    EXPECT_GE(counts[background], c.min_background) << c.file;
    int colours = 0;
    for (auto [colour, count] : counts)
      if (colour != background && count >= 300) ++colours;
    EXPECT_GE(colours, c.colours) << c.file;
    EXPECT_GE(first_row, kAbove + c.title_top) << c.file;
    EXPECT_LE(first_row, kAbove + c.title_bottom) << c.file;
    EXPECT_EQ(read_file(dir.file("error.log")).find("CPU halted"), std::string::npos) << c.file;
  }
}

}  // namespace

namespace {

// A key held over some frames, as the keyboard handler would hold it.
int held_key = 0;
int64_t held_from = 0;
int64_t held_until = 0;

// Runs the game 400 frames from power-on with the host's own key table
// filling the controls; the last picture.
std::vector<uint8_t> picture_after_key(const std::string& cart, int k) {
  held_key = k;
  held_from = 150;
  held_until = 160;
  std::vector<uint8_t> picture;
  if (init_7800() != 0) return picture;
  k7800_test::load_boot_rom_and_cart(cart);
  app_data = default_settings();
  console_input = ConsoleInput{};
  input_sampler = host_sample_input;
  frame_loop_host = FrameLoopHost{};
  frame_loop_host.begin_frame = [] {
    std::memset(const_cast<char*>(key), 0, KEY_MAX);
    if (held_key != 0 && frame_loop.frames_run >= held_from && frame_loop.frames_run < held_until) key[held_key] = 1;
  };
  frame_loop_host.max_frames = 400;
  machine_power_on();
  mainloop();
  frame_loop_host = FrameLoopHost{};
  input_sampler = nullptr;
  picture.assign(&maria_frame[0][0], &maria_frame[0][0] + sizeof maria_frame);
  close_7800();
  std::memset(const_cast<char*>(key), 0, KEY_MAX);
  return picture;
}

// The game reads its fire button in two-button mode, on INPT1: the left
// button, which the first button key must be. The key table, the TIA and the
// game, with a key held for ten frames as the keyboard handler holds it.
TEST(PublicCartTest, FirstButtonKeyLeavesTheTitle) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  const std::string cart = shared_testdata() + "/carts/astrowing.a78";
  const std::vector<uint8_t> title = picture_after_key(cart, 0);
  EXPECT_TRUE(picture_after_key(cart, KEY_LCONTROL) != title) << "Left Ctrl, the first key, starts the game";
  EXPECT_TRUE(picture_after_key(cart, KEY_LSHIFT) == title) << "Left Shift is the right button, no fire here";
}

}  // namespace
