#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace k7800_test;

TEST(StartupTest, NoArgumentsPrintsBannerAndUsageAndWritesNoSettings) {
  TempDir dir;
  RunResult run = run_k7800({}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "                           Kestrel 7800 v0.12\n"
            "                     A 7800 console emulator for Linux\n"
            "\nKestrel 7800 starting...\n"
            "\nUse: 7800 [file] [options]\n"
            "-frame=#  Frame rate (1)\n"
            "-top=#\t  First scanline to display (24)\n"
            "-control=(key,stick)\n"
            "\t      Sets the controller to use\n"
            "-cal\t  Recalibrate joystick\n"
            "-nosound  Disable sound\n"
            "-nolimit    Turns off speed limiter\n"
            "-nostick  Disable joysticks\n"
            "-modex    Enables modex display\n");
  EXPECT_FALSE(file_exists(dir.file("k7800.cfg")));
  EXPECT_TRUE(file_exists(dir.file("error.log")));
}

namespace {

// Runs k7800 with our boot ROM in a fresh directory.
RunResult run_in_fresh_dir(const std::vector<std::string>& args, TempDir& dir) {
  install_boot_rom(dir);
  return run_k7800(args, dir.path());
}

const char* kBanner =
    "                           Kestrel 7800 v0.12\n"
    "                     A 7800 console emulator for Linux\n"
    "\nKestrel 7800 starting...\n";

}  // namespace

TEST(StartupTest, FailuresEndWithTheirMessageAndStatusZero) {
  struct Case {
    const char* name;
    std::vector<uint8_t> content;  // empty: no file
    std::string arg;
    std::string expected_tail;
  };
  std::vector<uint8_t> headerless(16384, 0xEA);
  const Case cases[] = {
      {"missing", {}, "./missing.a78",
       "Load Cartridge: ./missing.a78\nError loading cartridge: ./missing.a78\n"},
      {"raw.bin", headerless, "./raw.bin",
       "Load Cartridge: ./raw.bin\nKestrel 7800 - Cart does not have a valid header\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.content.empty()) write_bytes(dir.file(c.name), c.content);
    RunResult run = run_in_fresh_dir({c.arg, "-nosound"}, dir);
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.output, std::string(kBanner) + "Sound disabled\nSetting up 7800 hardware...\n" +
                              c.expected_tail)
        << c.name;
    EXPECT_FALSE(file_exists(dir.file("k7800.cfg"))) << c.name;
  }
}

TEST(StartupTest, MissingBiosEndsBeforeTheCartridgeIsLoaded) {
  TempDir dir;
  RunResult run = run_k7800({"./game.a78"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(kBanner) + "Setting up 7800 hardware...\nError loading 7800.rom\n");
}

TEST(StartupTest, HugeArgumentIsRefusedCleanly) {
  TempDir dir;
  RunResult run = run_in_fresh_dir({std::string(10000, 'g')}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Cartridge file name too long (more than 49 characters)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Setting up 7800 hardware"), std::string::npos);
}

TEST(StartupTest, NoDisplayWithoutHeadlessSaysSoInOneLine) {
  TempDir dir;
  copy_file(test_cart_path("marker"), dir.file("marker.a78"));
  install_boot_rom(dir);
  RunResult run = run_k7800({"./marker.a78", "-nosound"}, dir.path(), "", 60, {"-DISPLAY"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("No display to open a window on"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Hardware init failed"), std::string::npos);
}
