// Polling loops counted in one step: the same program run with the rounds
// skipped and with every round run must go through the same states, cycle
// for cycle, and the skipping must have happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/bus.h"
#include "machine/m6502.h"
#include "machine/machine_state.h"
#include "machine/vmachine.h"
#include "state/state_io.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
  return hash;
}

// The core alone: a handler whose byte turns from 0x00 to 0x80 at a set
// cycle of the slice, and says so, as a chip's timer would.
constexpr uint16_t kOrigin = 0x0200;
constexpr uint16_t kPort = 0x0010;
uint32_t turn_cycle;
bool slow_port;

uint8_t port_read(uint32_t, MemoryReadByte*) {
  if (slow_port) m6502_slow_cycle();
  return m6502_slice_cycles() >= turn_cycle ? 0x80 : 0x00;
}

uint64_t port_holds(uint16_t) {
  const uint32_t now = m6502_slice_cycles();
  return now >= turn_cycle ? UINT64_MAX : turn_cycle - now;
}

MemoryReadByte port_reads[] = {{kPort, kPort, port_read, nullptr},
                               {kEndOfTable, kEndOfTable, nullptr, nullptr}};

struct CoreRun {
  M6502Registers regs;
  uint32_t elapsed;
  uint64_t instructions;
  uint8_t bus;
  uint64_t skipped;
  bool operator==(const CoreRun& o) const {
    return regs.pc == o.regs.pc && regs.a == o.regs.a && regs.x == o.regs.x && regs.p == o.regs.p &&
           elapsed == o.elapsed && instructions == o.instructions && bus == o.bus;
  }
};

// wait: LDA port / BPL wait / INX / JMP wait, in one slice.
CoreRun run_core(bool skip, uint32_t slice) {
  std::vector<uint8_t> ram(0x10000, 0);
  const std::vector<uint8_t> code = {0xA5, kPort, 0x10, 0xFC, 0xE8, 0x4C, kOrigin & 0xFF, kOrigin >> 8};
  std::copy(code.begin(), code.end(), ram.begin() + kOrigin);
  m6502_attach(ram.data(), port_reads, no_write_handlers, nullptr);
  m6502_set_steady_read(port_read, port_holds, false);
  m6502_reset();
  m6502_set_registers({kOrigin, 0, 0, 0, 0xFF, 0x20});
  m6502_set_instructions_run(0);
  m6502_elapsed_cycles(true);
  m6502_set_loop_skipping(skip);
  const uint64_t skipped = m6502_skipped_instructions();
  m6502_run(slice);
  m6502_set_loop_skipping(true);
  return {m6502_get_registers(), m6502_elapsed_cycles(true), m6502_instructions_run(),
          m6502_data_bus(), m6502_skipped_instructions() - skipped};
}

// The byte turns at every cycle of a few rounds, at the slice's end and
// past it, with the access at the CPU's clock and at the slow one.
TEST(PollingLoopTest, RoundsStopAtTheCycleTheLocationChanges) {
  for (bool slow : {false, true}) {
    slow_port = slow;
    for (uint32_t slice : {20u, 400u, 1000u}) {
      for (uint32_t turn = 0; turn < slice + 20; turn += (turn > 40 && turn < slice - 40) ? 37 : 1) {
        SCOPED_TRACE(testing::Message() << "slow " << slow << " slice " << slice << " turn " << turn);
        turn_cycle = turn;
        const CoreRun every_round = run_core(false, slice);
        const CoreRun skipping = run_core(true, slice);
        EXPECT_TRUE(skipping == every_round);
        EXPECT_EQ(every_round.skipped, 0u);
        if (turn > 100 && slice > turn + 100) {
          EXPECT_GT(skipping.skipped, 0u);
        }
      }
    }
  }
  slow_port = false;
}

// A location the program cannot change and the test changes between slices,
// as MSTAT changes between scanlines: a read holds for any one slice.
uint8_t between_slices;
uint8_t between_slices_read(uint32_t, MemoryReadByte*) { return between_slices; }
uint64_t holds_to_slice_end(uint16_t) { return UINT64_MAX; }
MemoryReadByte between_slices_reads[] = {{kPort, kPort, between_slices_read, nullptr},
                                         {kEndOfTable, kEndOfTable, nullptr, nullptr}};

struct SlicedLoop {
  const char* form;
  uint16_t origin;
  std::vector<uint8_t> code;  // the loop, its read first, then INX and a jump back to it
  uint16_t location;          // kPort, or the image byte the loop reads
  uint8_t waiting, ending;    // what keeps the loop going, what ends it
};

// Slices of 1-40 cycles, by the cost rule and run through, with the location
// switching between keeping the loop going and ending it every 23 slices,
// and part-way through the loop's read moved to a byte that ends it; what the
// CPU is left with after each slice.
std::vector<CoreRun> run_in_slices(bool skip, const SlicedLoop& loop) {
  // The core goes on pointing at the image after the run: a test may run it on.
  static std::vector<uint8_t> ram(0x10000);
  std::fill(ram.begin(), ram.end(), 0);
  std::copy(loop.code.begin(), loop.code.end(), ram.begin() + loop.origin);
  m6502_attach(ram.data(), between_slices_reads, no_write_handlers, nullptr);
  m6502_set_steady_read(between_slices_read, holds_to_slice_end, false);
  m6502_reset();
  m6502_set_registers({loop.origin, 0, 0, 0, 0xFF, 0x20});
  m6502_set_instructions_run(0);
  m6502_elapsed_cycles(true);
  m6502_set_data_bus(0);
  m6502_set_loop_skipping(skip);
  std::vector<CoreRun> seen;
  uint32_t seed = 7;
  for (int n = 0; n < 600; ++n) {
    const uint8_t value = (n / 23) % 2 ? loop.ending : loop.waiting;
    between_slices = value;
    if (loop.location != kPort) ram[loop.location] = value;
    if (n == 280) {
      const uint16_t moved = static_cast<uint16_t>((loop.location & 0xFF00) | 0x11);
      ram[moved] = loop.ending;
      ram[loop.origin + 1u] = moved & 0xFF;
    }
    seed = seed * 1103515245u + 12345u;
    const uint32_t budget = 1 + (seed >> 16) % 40;
    const uint64_t skipped = m6502_skipped_instructions();
    const uint32_t result = n % 3 == 0 ? m6502_run_through(budget) : m6502_run(budget);
    EXPECT_EQ(result, kSliceDone);
    seen.push_back({m6502_get_registers(), m6502_elapsed_cycles(true), m6502_instructions_run(),
                    m6502_data_bus(), m6502_skipped_instructions() - skipped});
  }
  m6502_set_loop_skipping(true);
  return seen;
}

// A loop found in one slice is taken up again by the slices after it,
// wherever in its round they start, and let go of when its location or its
// code changes between them.
TEST(PollingLoopTest, LoopKeptAcrossSlicesLeavesEverySliceAsRunningIt) {
  const uint8_t lo = kOrigin & 0xFF, hi = kOrigin >> 8;
  const SlicedLoop loops[] = {
      {"LDA zp of a handler, BPL", kOrigin, {0xA5, kPort, 0x10, 0xFC, 0xE8, 0x4C, lo, hi}, kPort, 0x00, 0x80},
      {"LDA abs of the image, AND #1, BEQ", kOrigin,
       {0xAD, 0x00, 0x30, 0x29, 0x01, 0xF0, 0xF9, 0xE8, 0x4C, lo, hi}, 0x3000, 0x02, 0x01},
      {"LDX abs of a handler, CPX #5, BNE", kOrigin,
       {0xAE, kPort, 0x00, 0xE0, 0x05, 0xD0, 0xF9, 0xE8, 0x4C, lo, hi}, kPort, 0x03, 0x05},
      {"BIT zp, BMI back over a page boundary", 0x02FD, {0x24, kPort, 0x30, 0xFC, 0xE8, 0x4C, 0xFD, 0x02},
       kPort, 0x80, 0x00},
      {"LDA zp, ROL A, BCC", kOrigin, {0xA5, kPort, 0x2A, 0x90, 0xFB, 0xE8, 0x4C, lo, hi}, kPort, 0x01, 0x80},
  };
  for (const auto& loop : loops) {
    SCOPED_TRACE(loop.form);
    const std::vector<CoreRun> every_round = run_in_slices(false, loop);
    const std::vector<CoreRun> skipping = run_in_slices(true, loop);
    size_t same = 0;
    while (same < skipping.size() && skipping[same] == every_round[same]) ++same;
    EXPECT_EQ(same, every_round.size()) << "first difference after slice " << same;
    uint64_t skipped = 0;
    for (const CoreRun& run : skipping) skipped += run.skipped;
    EXPECT_GT(skipped, 200u);
  }
}

// A debugger's stop set while a loop is known is met as if the loop ran.
TEST(PollingLoopTest, BreakpointInAKnownLoopStops) {
  const SlicedLoop loop = {"", kOrigin, {0xA5, kPort, 0x10, 0xFC}, kPort, 0x00, 0x00};
  run_in_slices(true, loop);
  ASSERT_GT(m6502_skipped_instructions(), 0u);
  m6502_set_breakpoint(kOrigin + 2);
  m6502_run(40);
  EXPECT_TRUE(m6502_take_breakpoint_hit());
  EXPECT_EQ(m6502_get_registers().pc, kOrigin + 2);
  m6502_set_breakpoint(kNoBreakpoint);
}

// The whole machine: one line per zone, a display-list interrupt every 16
// zones, and a program that polls a location in a loop which something else
// changes: the interrupt handler, MARIA's blank or the RIOT's timer.
class PollingMachineTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kStart = 0x8000;
  static constexpr uint16_t kNmiHandler = 0x9000;

  void TearDown() override {
    frame_loop_host = FrameLoopHost{};
    machine_event_hook = nullptr;
    machine_scanline_events = false;
    m6502_set_loop_skipping(true);
    close_7800();
  }

  static void put(unsigned address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[address++ & 0xFFFF] = b;
  }

  // The state, the instruction count and the data bus before every frame and
  // every scanline of a few frames.
  static std::vector<uint64_t> run(bool skip, const std::vector<uint8_t>& body,
                                   const std::vector<uint8_t>& nmi, uint64_t* skipped) {
    static std::vector<uint64_t>* points;
    std::vector<uint64_t> seen;
    points = &seen;
    EXPECT_EQ(init_7800(), 0);
    put(0xFFFC, {kStart & 0xFF, kStart >> 8});
    put(0xFFFA, {kNmiHandler & 0xFF, kNmiHandler >> 8});
    put(kNmiHandler, nmi);
    for (int i = 0; i < 250; ++i)
      put(0x1800 + 3 * i, {static_cast<uint8_t>(i % 16 == 5 ? 0x80 : 0x00), 0x24, 0x00});
    put(0x2400, {0, 0});
    std::vector<uint8_t> code = {0xA9, 0x18, 0x85, 0x2C,  // DPPH 0x18
                                 0xA9, 0x00, 0x85, 0x30,  // DPPL 0x00
                                 0xA9, 0x40, 0x85, 0x3C,  // CTRL: DMA on
                                 0x58};                   // CLI
    const uint16_t loop = static_cast<uint16_t>(kStart + code.size());
    code.insert(code.end(), body.begin(), body.end());
    code.insert(code.end(),
                {0xE6, 0x90, 0x4C, static_cast<uint8_t>(loop & 0xFF), static_cast<uint8_t>(loop >> 8)});
    put(kStart, code);
    m6502_set_loop_skipping(skip);
    m6502_set_instructions_run(0);
    const uint64_t skipped_before = m6502_skipped_instructions();
    machine_scanline_events = true;
    machine_event_hook = [](MachineEvent, uint16_t) {
      StateWriter w;
      machine_save_state(&w, false);
      points->push_back(fnv1a(w.bytes));
      points->push_back(m6502_instructions_run());
      points->push_back(m6502_data_bus());
      return kMachineRun;
    };
    frame_loop_host.max_frames = 4;
    machine_power_on();
    // Both runs start from the same state: what the machine is left in
    // between tests (the chips' registers, the data bus) is not reset here.
    static StateWriter start;
    if (skip) {
      EXPECT_TRUE(machine_load_state(start.bytes.data(), start.bytes.size()));
    } else {
      machine_save_state(&start, false);
      machine_load_state(start.bytes.data(), start.bytes.size());
    }
    m6502_set_data_bus(0);
    mainloop();
    *skipped = m6502_skipped_instructions() - skipped_before;
    close_7800();
    return seen;
  }
};

TEST_F(PollingMachineTest, SkippedRoundsLeaveEveryScanlineAsRunningThemDoes) {
  const uint8_t RTI = 0x40;
  const struct {
    const char* form;
    std::vector<uint8_t> body;  // ends polling; INC $90 and a jump back follow
    std::vector<uint8_t> nmi;
  } cases[] = {
      {"LDA abs of RAM, BEQ: the interrupt counts it up",
       {0xA9, 0x00, 0x8D, 0x00, 0x20, 0xAD, 0x00, 0x20, 0xF0, 0xFB}, {0xEE, 0x00, 0x20, RTI}},
      {"LDA zp, BNE: the interrupt clears it",
       {0xA9, 0x01, 0x85, 0x82, 0xA5, 0x82, 0xD0, 0xFC}, {0xA9, 0x00, 0x85, 0x82, RTI}},
      {"BIT zp, BPL: the interrupt sets bit 7",
       {0xA9, 0x00, 0x85, 0x80, 0x24, 0x80, 0x10, 0xFC}, {0xA9, 0x80, 0x85, 0x80, RTI}},
      {"LDA zp, AND #1, BEQ",
       {0xA9, 0x00, 0x85, 0x81, 0xA5, 0x81, 0x29, 0x01, 0xF0, 0xFA}, {0xE6, 0x81, RTI}},
      {"LDX of a RAM mirror, CPX #5, BNE",
       {0xA9, 0x00, 0x8D, 0x00, 0x20, 0xAE, 0x00, 0x28, 0xE0, 0x05, 0xD0, 0xF9}, {0xEE, 0x00, 0x20, RTI}},
      {"LDA of the RIOT's RAM (slow), BEQ",
       {0xA9, 0x00, 0x8D, 0x80, 0x04, 0xAD, 0x80, 0x04, 0xF0, 0xFB}, {0xEE, 0x80, 0x04, RTI}},
      {"LDA MSTAT, BMI until the picture, then BPL until the blank",
       {0xA5, 0x28, 0x30, 0xFC, 0xA5, 0x28, 0x10, 0xFC}, {RTI}},
      {"LDA INTIM, BNE after TIM64T", {0xA9, 0x10, 0x8D, 0x96, 0x02, 0xAD, 0x84, 0x02, 0xD0, 0xFB}, {RTI}},
      {"LDA INTIM, CMP #$10, BCS after T1024T",
       {0xA9, 0x14, 0x8D, 0x97, 0x02, 0xAD, 0x84, 0x02, 0xC9, 0x10, 0xB0, 0xF9}, {RTI}},
      {"BIT of the timer's flag, BPL after TIM8T",
       {0xA9, 0x80, 0x8D, 0x95, 0x02, 0x2C, 0x85, 0x02, 0x10, 0xFB}, {RTI}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    uint64_t skipped_off = 0;
    uint64_t skipped_on = 0;
    const std::vector<uint64_t> every_round = run(false, c.body, c.nmi, &skipped_off);
    const std::vector<uint64_t> skipping = run(true, c.body, c.nmi, &skipped_on);
    ASSERT_EQ(every_round.size(), 4u * 262u * 3u);
    ASSERT_EQ(skipping.size(), every_round.size());
    size_t same = 0;
    while (same < skipping.size() && skipping[same] == every_round[same]) ++same;
    EXPECT_EQ(same, every_round.size()) << "first difference at scanline event " << same / 3;
    EXPECT_EQ(skipped_off, 0u);
    EXPECT_GT(skipped_on, 1000u);
  }
}

}  // namespace
