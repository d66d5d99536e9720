// The RIOT: the interval timer's count and flag against time, the ports'
// direction registers, the timer through the CPU core as a program uses it,
// and its state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/m6502.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "riot/riot.h"
#include "support/state_round_trip.h"

namespace {

constexpr uint32_t kIntim = 0x284;
constexpr uint32_t kFlags = 0x285;
constexpr uint32_t kTim1t = 0x294;
constexpr uint32_t kTim8t = 0x295;
constexpr uint32_t kTim64t = 0x296;
constexpr uint32_t kT1024t = 0x297;
constexpr uint64_t kLoadTime = 5000;

class RiotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    riot_reset();
  }
  void TearDown() override { close_7800(); }

  // Outside a slice the CPU adds nothing to the clock: with no frame and no
  // scanline run, the cycle of the line says what time it is.
  static void at(uint64_t t) {
    frame_loop.frames_run = 0;
    maria.scanline = 0;
    frame_loop.cpu_line_cycle = static_cast<int>(t);
  }
  static void load(uint32_t address, uint8_t value) {
    at(kLoadTime);
    m6502_bus_write(address, value);
  }
};

TEST_F(RiotTest, CountDropsOnTheNextCycleThenEveryIntervalThenEveryCycleFromFF) {
  const struct {
    uint32_t address;
    uint8_t n;
    uint64_t after;  // cycles after the write
    uint8_t intim;
  } cases[] = {
      {kTim64t, 43, 0, 43},        {kTim64t, 43, 1, 42},       {kTim64t, 43, 64, 42},
      {kTim64t, 43, 65, 41},       {kTim64t, 43, 2689, 0},     {kTim64t, 43, 2752, 0},
      {kTim64t, 43, 2753, 0xFF},   {kTim64t, 43, 2754, 0xFE},  {kTim64t, 43, 2753 + 255, 0x00},
      {kTim64t, 43, 2753 + 256, 0xFF},
      {kTim1t, 5, 1, 4},           {kTim1t, 5, 5, 0},          {kTim1t, 5, 6, 0xFF},
      {kTim8t, 2, 8, 1},           {kTim8t, 2, 9, 0},          {kTim8t, 2, 16, 0},
      {kTim8t, 2, 17, 0xFF},
      {kT1024t, 1, 1, 0},          {kT1024t, 1, 1024, 0},      {kT1024t, 1, 1025, 0xFF},
      {kTim64t, 0, 0, 0},          {kTim64t, 0, 1, 0xFF},
      {0x29E, 3, 65, 1},           // the IRQ-enabling address loads TIM64T too
      {0x2F7, 1, 1025, 0xFF},      // a mirror of T1024T
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " n " << std::dec << int(c.n)
                                    << " after " << c.after);
    load(c.address, c.n);
    at(kLoadTime + c.after);
    EXPECT_EQ(m6502_bus_read(kIntim), c.intim);
    EXPECT_EQ(m6502_bus_read(0x2F4), c.intim);  // INTIM's mirror
  }
}

TEST_F(RiotTest, FlagRisesWhenTheCountPassesZeroAndReadingTheCountClearsIt) {
  EXPECT_EQ(m6502_bus_read(kFlags), 0x00);  // clear after reset
  load(kTim8t, 2);
  at(kLoadTime + 16);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x00);
  at(kLoadTime + 17);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x80);
  EXPECT_EQ(m6502_bus_read(0x295), 0x80);  // the flags' mirror; reading them clears nothing
  at(kLoadTime + 30);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x80);
  EXPECT_EQ(m6502_bus_read(kIntim), 0xF2);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x00);
  at(kLoadTime + 400);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x00);

  load(kTim1t, 1);
  at(kLoadTime + 2);
  EXPECT_EQ(m6502_bus_read(kFlags), 0x80);
  m6502_bus_write(kTim1t, 10);  // a new load clears it as well
  EXPECT_EQ(m6502_bus_read(kFlags), 0x00);
}

TEST_F(RiotTest, DirectionRegistersDecideWhatThePortsRead) {
  const struct {
    uint8_t direction, output;
    uint8_t swcha, swchb;  // with every line released (1) on the controllers' side
    uint8_t swcha_pressed, swchb_pressed;  // with the controllers holding 0x5A
  } cases[] = {
      {0x00, 0x00, 0xFF, 0xFF, 0x5A, 0x5A},  // all inputs: the pins
      {0xFF, 0x0F, 0x0F, 0x0F, 0x0A, 0x0F},  // all outputs: A the pins pulled low too, B the register
      {0xF0, 0x30, 0x3F, 0x3F, 0x1A, 0x3A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.direction) << " " << int(c.output));
    m6502_bus_write(0x281, c.direction);
    m6502_bus_write(0x283, c.direction);
    m6502_bus_write(0x280, c.output);
    m6502_bus_write(0x282, c.output);
    EXPECT_EQ(m6502_bus_read(0x281), c.direction);
    EXPECT_EQ(m6502_bus_read(0x283), c.direction);
    EXPECT_EQ(riot_read_port(0x280, 0xFF), c.swcha);
    EXPECT_EQ(riot_read_port(0x282, 0xFF), c.swchb);
    EXPECT_EQ(riot_read_port(0x280, 0x5A), c.swcha_pressed);
    EXPECT_EQ(riot_read_port(0x282, 0x5A), c.swchb_pressed);
  }
}

// A program's view: 7800basic starts a wait by writing TIM64T until INTIM
// reads back one less, then polls the flag.
TEST_F(RiotTest, ProgramSeesTheCountFallAndTheFlagRise) {
  const std::vector<uint8_t> program = {
      0xA0, 99,              // LDY #99
      0xA9, 100,             // LDA #100
      0x8D, 0x96, 0x02,      // set: STA TIM64T
      0xCC, 0x84, 0x02,      //      CPY INTIM
      0xD0, 0xF8,            //      BNE set
      0xE6, 0x80,            // wait: INC $80
      0x2C, 0x85, 0x02,      //      BIT TIMINT
      0x10, 0xF9,            //      BPL wait
      0x4C, 0x13, 0x80,      // done: JMP done
  };
  std::memcpy(memory + 0x8000, program.data(), program.size());
  memory[0xFFFC] = 0x00;
  memory[0xFFFD] = 0x80;
  memory[0x80] = 0;
  m6502_reset();
  at(0);
  // The write ends 8 cycles into the first scanline and the flag rises
  // 100 x 64 + 1 cycles later, 6,409 cycles in: on scanline 56 (from 0).
  int scanlines = 0;
  for (; scanlines < 100; ++scanlines) {
    m6502_run(kCyclesPerScanline);
    ++maria.scanline;
    if (m6502_get_registers().pc == 0x8013) break;
  }
  EXPECT_EQ(scanlines, 56);
  EXPECT_NE(memory[0x80], 0);  // the wait loop ran
}

// A state brings back every field of the chip.
TEST(RiotState, EveryFieldComesBack) {
  RiotState saved = k7800_test::scribbled<RiotState>(0x30);
  saved.timer_shift = 10;  // an interval there is, or the state is refused
  saved.timer_irq_enabled = true;
  RiotState other = k7800_test::scribbled<RiotState>(0x31);
  other.timer_shift = 3;
  other.timer_irq_enabled = false;
  EXPECT_TRUE(k7800_test::save_then_load_over(&riot, saved, other, riot_state) == saved);
  riot_reset();
}

}  // namespace
