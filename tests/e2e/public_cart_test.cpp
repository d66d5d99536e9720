// A public homebrew cartridge, built by a compiler nobody here wrote, booted
// through our free boot ROM.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

TEST(PublicCartTest, SampleBootsAndShowsItsSprite) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  TempDir dir;
  install_boot_rom(dir);
  copy_file(shared_testdata() + "/carts/7800basic_simple_sample.a78", dir.file("sample.a78"));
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
      if (x < 32 && y < 24) {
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

}  // namespace
