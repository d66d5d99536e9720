// A public homebrew cartridge, built by a compiler nobody here wrote, booted
// through our free boot ROM.
#include <gtest/gtest.h>

#include <map>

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
