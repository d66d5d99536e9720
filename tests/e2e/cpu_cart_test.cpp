// Cartridges that exercise the CPU's undocumented opcodes and the RIOT
// timer, run whole.
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

TEST(CpuCartTest, UndocumentedOpcodesGiveTheirResultsAndKeepRunning) {
  TempDir dir;
  install_cart(dir, test_cart_path("undoc"), "undoc.a78");
  // Run to the final loop, then dump the results.
  RunResult run = run_k7800({"./undoc.a78", "-headless", "-nosound", "-nolimit", "-frames=600", "-debug"}, dir.path(),
                            "r c03a\nmd 2000\nquit\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("C03A 4C 3A C0   JMP $C03A\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2000: 30 07 5a 0c 0f 00 20 aa \n"), std::string::npos) << run.output;
}

TEST(CpuCartTest, HaltingOpcodeStopsTheCpuAndIsLoggedOnce) {
  TempDir dir;
  install_cart(dir, test_cart_path("jam"), "jam.a78");
  RunResult run = run_k7800({"./jam.a78", "-headless", "-nosound", "-nolimit", "-frames=30"},
                            dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("error.log")),
            "MARIA CTRL=60\nCPU halted on opcode 02 at C005\n");
}

TEST(CpuCartTest, TimerDelayReturnsAfterTheScanlinesTheTimerGives) {
  TempDir dir;
  install_cart(dir, test_cart_path("delay"), "delay.a78");
  RunResult run = run_k7800({"./delay.a78", "-headless", "-nosound", "-nolimit", "-frames=5",
                             "-snap=shot.png"},
                            dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_png(dir.file("shot.png")).pixel(160, 100), console_rgb(0xC8));
}

}  // namespace
