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
