// Cartridges that exercise the CPU's undocumented opcodes, the RIOT timer
// and the CPU's time under MARIA's DMA, run whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

// Without a monitor to open, a run with no window ends at a halt and says
// where; the monitor's "g" lets a halted CPU stay halted, and the halt is
// logged once however many frames run after it.
TEST(CpuCartTest, HaltingOpcodeStopsTheCpuAndIsLoggedOnce) {
  TempDir dir;
  install_cart(dir, test_cart_path("jam"), "jam.a78");
  RunResult run = run_k7800({"./jam.a78", "-headless", "-nosound", "-nolimit", "-frames=30"},
                            dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("CPU halted on opcode 02 at C005\n"), std::string::npos) << run.output;
  EXPECT_EQ(read_file(dir.file("error.log")),
            "CPU halted on opcode 02 at C005\n");

  RunResult debugged = run_k7800(
      {"./jam.a78", "-headless", "-nosound", "-nolimit", "-frames=30", "-debug"}, dir.path(), "g\ng\n");
  EXPECT_EQ(debugged.status, 0);
  EXPECT_EQ(read_file(dir.file("error.log")),
            "CPU halted on opcode 02 at C005\n");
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

// The cartridge counts 12.5-cycle rounds through 32 scanlines of time, with
// DMA off and under two lists whose documented DMA costs take 34 and 86 of
// each scanline's 114 cycles; the monitor shows the counts.
TEST(CpuCartTest, ScanlinesLeaveTheCpuWhatTheDisplayListsDmaDoesNotTake) {
  TempDir dir;
  install_cart(dir, test_cart_path("budget"), "budget.a78");
  RunResult run = run_k7800({"./budget.a78", "-headless", "-nosound", "-nolimit", "-frames=8", "-debug"},
                            dir.path(), "r c000\nmd 2000\nquit\n");
  ASSERT_EQ(run.status, 0) << run.output;
  const size_t at = run.output.find("2000: ");
  ASSERT_NE(at, std::string::npos) << run.output;
  unsigned b[6];
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "2000: %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3],
                        &b[4], &b[5]),
            6)
      << run.output;
  const int budgets[3] = {114, 114 - 34, 114 - 86};
  for (int i = 0; i < 3; ++i) {
    const int rounds = static_cast<int>(b[2 * i] | b[2 * i + 1] << 8);
    const double per_scanline = rounds * 12.5 / 32;
    std::printf("list %d: %d rounds, %.1f CPU cycles a scanline (documented costs: %d)\n", i, rounds,
                per_scanline, budgets[i]);
    EXPECT_NEAR(per_scanline, budgets[i], 1.0) << "list " << i;
  }
}

}  // namespace
