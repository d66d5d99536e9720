// Our test cartridges booted through the free boot ROM, run headless, and
// their pictures checked in PNG snapshots.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

Image run_and_snap(const std::string& cart, const std::vector<std::string>& extra = {}) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(cart, dir.file("cart.a78"));
  std::vector<std::string> args = {"./cart.a78", "-headless", "-nosound", "-nolimit",
                                   "-frames=10", "-snap=shot.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  RunResult run = run_k7800(args, dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  return read_png(dir.file("shot.png"));
}

TEST(ModesTest, ZonesInAllThreeModesWithInterruptColours) {
  Image image = run_and_snap(test_cart_path("modes"));
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  struct Probe {
    int x, y, colour;
  };
  const Probe probes[] = {
      {39, 5, 0x00},  {40, 5, 0x46},  {71, 5, 0x46},  {72, 5, 0x00},    // 160A
      {80, 20, 0x1C}, {81, 20, 0x84}, {110, 20, 0x1C}, {111, 20, 0x84}, // 320A on DLI colour
      {120, 40, 0x36}, {123, 40, 0x36}, {124, 40, 0x84}, {128, 40, 0x36}, // 320C
      {199, 55, 0xC4}, {200, 55, 0x94}, {207, 55, 0x94}, {208, 55, 0xD8}, {215, 55, 0xD8},
      {216, 55, 0xC4},                                                   // characters
      {10, 70, 0x00}, {300, 150, 0x00},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(image.pixel(p.x, p.y), console_rgb(p.colour)) << p.x << "," << p.y;
  }
}

TEST(ModesTest, TopOptionMovesTheWindowAndModeXShowsMoreRows) {
  Image shifted = run_and_snap(test_cart_path("modes"), {"-top=40"});
  ASSERT_EQ(shifted.height, 200);
  EXPECT_EQ(shifted.pixel(40, 0), console_rgb(0x46));  // scanline 40
  EXPECT_EQ(shifted.pixel(80, 8), console_rgb(0x1C));  // scanline 48

  Image tall = run_and_snap(test_cart_path("modes"), {"-modex"});
  ASSERT_EQ(tall.height, 240);
  EXPECT_EQ(tall.pixel(40, 32), console_rgb(0x46));    // first line 0
}

TEST(ModesTest, MarkerCartridgeRanItsResetCode) {
  // The marker leaves DMA off, so its picture cannot tell whether it ran; the
  // bytes its reset code stores can. The breakpoint is its final loop, which a
  // cartridge that never started would not reach before the frames run out.
  TempDir dir;
  install_boot_rom(dir);
  copy_file(test_cart_path("marker"), dir.file("cart.a78"));
  RunResult run = run_k7800({"./cart.a78", "-headless", "-nosound", "-nolimit", "-frames=600",
                             "-debug"},
                            dir.path(), "r c00e\nmd 2000\nquit\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("C00E 4C 0E C0   JMP $C00E\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2000: 5a a5 "), std::string::npos) << run.output;
}

}  // namespace

namespace {

TEST(SnapshotTest, UnwritableFileIsReportedAndTheRunEndsNormally) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(test_cart_path("marker"), dir.file("cart.a78"));
  RunResult run = run_k7800({"./cart.a78", "-headless", "-nosound", "-nolimit", "-frames=2",
                             "-snap=no/such/dir/shot.png"},
                            dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Could not write the snapshot no/such/dir/shot.png: No such file or directory\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(file_exists(dir.file("k7800.cfg")));
}

}  // namespace
