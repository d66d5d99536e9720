#include "ym2151/ym2151.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/cart.h"
#include "machine/m6502.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/sound_mix.h"
#include "machine/vmachine.h"
#include "state/state_io.h"
#include "support/test_support.h"

namespace {

constexpr int64_t kSample = kYmCyclesPerSample;
constexpr unsigned kStatusBusy = 0x80, kFlagA = 0x01, kFlagB = 0x02;

// Register writes at one cycle, each as a program makes them: number to port
// 0, value to port 1.
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

void write_at(int64_t cycle, const Writes& writes) {
  for (auto [reg, value] : writes) {
    ym_write(0, reg, cycle);
    ym_write(1, value, cycle);
  }
}

void fresh_chip() {
  ym.fitted = true;
  ym_reset(0);
}

// The quarter sine and the exponent tables at the entries the chip's ROMs
// are known by: full attenuation at the sine's foot, none at its top; the
// exponent from 2042 (x4 = 8168, the largest output) down to 1024.
TEST(Ym2151Tables, LogSineAndExponentEnds) {
  EXPECT_EQ(ym_log_sine(0), 2137);
  EXPECT_EQ(ym_log_sine(255), 0);
  EXPECT_EQ(ym_exponent(0), 2042);
  EXPECT_EQ(ym_exponent(255), 1024);
  for (unsigned i = 1; i < 256; ++i) {
    EXPECT_LE(ym_log_sine(i), ym_log_sine(i - 1)) << i;
    EXPECT_LE(ym_exponent(i), ym_exponent(i - 1)) << i;
  }
}

// The first decay of channel 0's C2 from full level down 96 steps. The rate
// is 2 x D1R plus, with KS 3, the key code's top five bits (0 for KC 0x00,
// 1 for KC 0x04). One envelope clock every 3 samples; below rate 48 a step on
// 1 clock in 2^(11 - rate/4), as many of every 8 such clocks as the rate's
// row has ones (4, 5, 6, 7 for rate mod 4 = 0-3); from 48 a step every clock,
// 8, 10, 12, 14 in 8 clocks doubled every four rates.
TEST(Ym2151Envelope, DecayTakesTheTimeItsRateGives) {
  const struct {
    uint8_t d1r, kc;
    double steps_per_clock;
  } cases[] = {
      {2, 0x00, 4.0 / 8 / 1024},  // rate 4
      {5, 0x04, 7.0 / 8 / 512},   // rate 11
      {11, 0x00, 6.0 / 8 / 64},   // rate 22
      {16, 0x04, 5.0 / 8 / 8},    // rate 33
      {22, 0x00, 4.0 / 8},        // rate 44
      {25, 0x04, 14.0 / 8},       // rate 51
      {29, 0x00, 12.0 / 8 * 4},   // rate 58
  };
  constexpr unsigned kDepth = 96;
  for (const auto& c : cases) {
    fresh_chip();
    write_at(0, {{0x20, 0xC7}, {0x28, c.kc}, {0x98, 0xDF}, {0xB8, c.d1r}, {0xF8, 0xFF}, {0x78, 0x00},
                 {0x08, 0x40}});
    int64_t samples = 0;
    while (ym_slot_attenuation(24) < kDepth && samples < 4'000'000) {
      ++samples;
      ym_run_to(samples * kSample);
    }
    const double expected = kDepth / c.steps_per_clock * 3;
    // Within 3 %, or the wait for the first step.
    EXPECT_NEAR(static_cast<double>(samples), expected, expected * 0.03 + 3 / c.steps_per_clock)
        << "D1R " << int(c.d1r) << ", KC " << int(c.kc);
  }
}

// Rate 0 holds the level; key-off releases it to silence at RR's rate.
TEST(Ym2151Envelope, ZeroRateHoldsAndKeyOffReleases) {
  fresh_chip();
  write_at(0, {{0x20, 0xC7}, {0x98, 0x1F}, {0xB8, 0x00}, {0xF8, 0x0F}, {0x78, 0x00}, {0x08, 0x40}});
  ym_run_to(1000 * kSample);
  EXPECT_EQ(ym_slot_attenuation(24), 0u);
  ym_run_to(50000 * kSample);
  EXPECT_EQ(ym_slot_attenuation(24), 0u) << "D1R and D2R 0 hold the level";
  write_at(50000 * kSample, {{0x08, 0x00}});
  ym_run_to(51000 * kSample);
  EXPECT_EQ(ym_slot_attenuation(24), 1023u);
}

// Timer A overflows every 1024 - NA samples, timer B every 16 x (256 - NB);
// the flag (and /IRQ) comes only with the timer's IRQ enable.
TEST(Ym2151Timers, OverflowCycles) {
  const struct {
    const char* what;
    Writes writes;
    uint8_t flag;
    int64_t period;  // in CPU cycles
  } cases[] = {
      {"timer A, NA 0x3F9", {{0x10, 0xFE}, {0x11, 0x01}, {0x14, 0x05}}, kFlagA, (1024 - 0x3F9) * kSample},
      {"timer A, NA 0", {{0x10, 0x00}, {0x11, 0x00}, {0x14, 0x05}}, kFlagA, 1024 * kSample},
      {"timer B, NB 0xF0", {{0x12, 0xF0}, {0x14, 0x0A}}, kFlagB, 16 * 16 * kSample},
      {"timer B, NB 0", {{0x12, 0x00}, {0x14, 0x0A}}, kFlagB, 256 * 16 * kSample},
  };
  for (const auto& c : cases) {
    fresh_chip();
    const int64_t start = 1000;
    write_at(start, c.writes);
    const int64_t first = ym_next_irq_cycle();
    // The count starts at the first sample after the load.
    const int64_t first_sample = (start / kSample + 1) * kSample;
    EXPECT_EQ(first, first_sample + c.period - kSample) << c.what;
    ym_run_to(first - 1);
    EXPECT_FALSE(ym_irq_asserted()) << c.what;
    ym_run_to(first);
    EXPECT_EQ(ym_read_status(first) & 3, c.flag) << c.what;
    EXPECT_TRUE(ym_irq_asserted()) << c.what;
    write_at(first + 10, {{0x14, static_cast<uint8_t>(c.writes.back().second | 0x30)}});
    EXPECT_FALSE(ym_irq_asserted()) << c.what << ": the reset bits clear the flag";
    EXPECT_EQ(ym_next_irq_cycle(), first + c.period) << c.what << ": the timer reloads itself";
  }
  fresh_chip();
  write_at(0, {{0x10, 0xFF}, {0x14, 0x01}});
  ym_run_to(100 * kSample);
  EXPECT_EQ(ym_read_status(100 * kSample) & 3, 0u) << "without IRQ enable no flag";
  EXPECT_EQ(ym_next_irq_cycle(), INT64_MAX);
}

// A data write keeps the busy flag up for 64 of the chip's clocks (32 CPU
// cycles); a register number alone does not.
TEST(Ym2151Status, BusyAfterEachDataWrite) {
  fresh_chip();
  ym_write(0, 0x20, 100);
  EXPECT_EQ(ym_read_status(100) & kStatusBusy, 0u);
  ym_write(1, 0xC0, 100);
  EXPECT_EQ(ym_read_status(100) & kStatusBusy, kStatusBusy);
  EXPECT_EQ(ym_read_status(100 + kYmBusyCycles - 1) & kStatusBusy, kStatusBusy);
  EXPECT_EQ(ym_read_status(100 + kYmBusyCycles) & kStatusBusy, 0u);
}

// How a shipped game finds the chip: timer A loaded with 0x3E4 and its flag
// enabled, a wait, flag A up and not busy; then the flag reset and gone.
TEST(Ym2151Status, TimerDetectionAsGamesDoIt) {
  fresh_chip();
  write_at(0, {{0x10, 0xF9}, {0x11, 0x00}, {0x14, 0x15}});
  const int64_t later = 60 * kSample;
  EXPECT_EQ(ym_read_status(later), kFlagA);
  write_at(later, {{0x14, 0x30}});
  EXPECT_EQ(ym_read_status(later + 100) & kFlagA, 0u);
}

// A channel is silent until its RL bits are set; with them a keyed note
// sounds, and only then.
TEST(Ym2151Output, ChannelSoundsOnlyWithItsOutputsEnabled) {
  for (uint8_t rl : {0x00, 0x40, 0x80, 0xC0}) {
    fresh_chip();
    write_at(0, {{0x20, static_cast<uint8_t>(rl | 0x07)}, {0x28, 0x4A}, {0x98, 0x1F}, {0x78, 0x00},
                 {0x08, 0x40}});
    int loudest = 0;
    for (int64_t n = 1; n <= 500; ++n) {
      ym_run_to(n * kSample);
      loudest = std::max(loudest, std::abs(ym_last_chip_sample()));
    }
    // One operator's full swing is 8168; a mono sample averages L and R.
    const int expected = (rl == 0xC0 ? 8168 : rl == 0 ? 0 : 4084);
    EXPECT_NEAR(loudest, expected, expected / 20 + 1) << "RL " << int(rl);
  }
}

// The resampler's taps belong to the output rate: a note played at one rate
// after the chip has played at another comes out as it does at that rate
// alone.
TEST(Ym2151Output, ResamplerFollowsTheOutputRate) {
  auto play_at = [](uint32_t samples, uint32_t cycles) {
    fresh_chip();
    ym_set_output_rate(samples, cycles);
    write_at(0, {{0x20, 0xC7}, {0x28, 0x4A}, {0x98, 0x1F}, {0x78, 0x00}, {0x08, 0x40}});
    ym_run_to(40000);
    std::vector<int16_t> output(ym_samples_waiting());
    ym_take_samples(output.data(), static_cast<unsigned>(output.size()));
    return output;
  };
  const std::vector<int16_t> alone = play_at(48000, 1789773);
  ASSERT_FALSE(alone.empty());
  EXPECT_NE(play_at(31400, 60 * 262 * 114), alone);
  EXPECT_EQ(play_at(48000, 1789773), alone);
  ym_set_output_rate(31400, 60 * 262 * 114);
}

// A state saved mid-note and loaded back carries on sample for sample.
TEST(Ym2151State, LoadedStateCarriesOnTheSameSamples) {
  fresh_chip();
  ym_set_output_rate(31400, 60 * 262 * 114);
  write_at(0, {{0x20, 0xFA}, {0x28, 0x3A}, {0x30, 0x40}, {0x38, 0x72}, {0x18, 0xC0}, {0x19, 0x40},
               {0x19, 0xC0}, {0x1B, 0x02}, {0x40, 0x23}, {0x58, 0x01}, {0x98, 0x1F}, {0x80, 0x1F},
               {0xB8, 0x05}, {0x0F, 0x80}, {0xFF, 0x4F}, {0x08, 0x78}, {0x08, 0x7F}, {0x10, 0x80},
               {0x14, 0x05}});
  ym_run_to(20000);
  StateWriter saved;
  StateIo out = state_saver(&saved);
  ym_state(&out);
  auto run_on = [] {
    std::vector<int> samples;
    for (int64_t c = 20000 + kSample; c < 60000; c += kSample) {
      ym_run_to(c);
      samples.push_back(ym_last_chip_sample());
    }
    std::vector<int16_t> output(ym_samples_waiting());
    ym_take_samples(output.data(), static_cast<unsigned>(output.size()));
    samples.insert(samples.end(), output.begin(), output.end());
    return samples;
  };
  const std::vector<int> first = run_on();
  fresh_chip();
  StateReader reader;
  state_reader_open(&reader, saved.bytes.data(), saved.bytes.size());
  StateIo in = state_loader(&reader);
  ym_state(&in);
  ASSERT_FALSE(state_io_failed(&in));
  EXPECT_EQ(run_on(), first);

  ym.fitted = false;
  StateWriter none;
  StateIo nothing = state_saver(&none);
  ym_state(&nothing);
  EXPECT_TRUE(none.bytes.empty()) << "no chip, no section";
}

// Through the CPU: a program with timer A and timer B on the cartridge's
// IRQ line. The handler is entered once per overflow, between the
// instructions where the overflow falls: one instruction (a JMP, 3 cycles)
// late at most.
class Ym2151IrqTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kStart = 0x8000;
  static constexpr uint16_t kHandler = 0x9000;
  static inline std::vector<std::pair<int64_t, uint8_t>> entries;

  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    CartHeader header{};
    header.ym2151 = true;
    header.ym2151_irq = true;
    map_cart_ym(header);
    entries.clear();
  }
  void TearDown() override {
    machine_event_hook = nullptr;
    frame_loop_host = FrameLoopHost{};
    m6502_set_watch(kHandler, 0);
    map_cart_ym(CartHeader{});
    close_7800();
  }
  static void put(unsigned address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[address++ & 0xFFFF] = b;
  }
  // STX 0x0460 / STA 0x0461 of X = reg, A = value, after the busy flag.
  static std::vector<uint8_t> ym_store(uint8_t reg, uint8_t value) {
    return {0x2C, 0x61, 0x04, 0x30, 0xFB,  // BIT 0x0461; BMI back
            0xA2, reg, 0x8E, 0x60, 0x04, 0xA9, value, 0x8D, 0x61, 0x04};
  }
};

TEST_F(Ym2151IrqTest, HandlerEnteredAtEachOverflow) {
  constexpr int64_t kPeriodA = (1024 - 0x200) * kSample;  // NA 0x200
  constexpr int64_t kPeriodB = 16 * (256 - 0xC0) * kSample;  // NB 0xC0
  std::vector<uint8_t> code = {0xA9, 0x60, 0x85, 0x3C};  // MARIA's DMA off
  for (auto [reg, value] : Writes{{0x10, 0x80}, {0x11, 0x00}, {0x12, 0xC0}, {0x14, 0x3F}}) {
    const std::vector<uint8_t> store = ym_store(reg, value);
    code.insert(code.end(), store.begin(), store.end());
  }
  const uint16_t loop = static_cast<uint16_t>(kStart + code.size() + 1);
  code.push_back(0x58);  // CLI
  code.insert(code.end(), {0x4C, static_cast<uint8_t>(loop & 0xFF), static_cast<uint8_t>(loop >> 8)});
  put(kStart, code);
  // The handler: both flags reset (timers and enables kept), RTI.
  std::vector<uint8_t> handler = ym_store(0x14, 0x3F);
  handler.push_back(0x40);
  put(kHandler, handler);
  put(0xFFFC, {kStart & 0xFF, kStart >> 8});
  put(0xFFFE, {kHandler & 0xFF, kHandler >> 8});
  m6502_set_watch(kHandler, kM6502WatchExecute);
  machine_event_hook = [](MachineEvent event, uint16_t) {
    if (event == MachineEvent::kBreakpoint) entries.push_back({machine_cycle(), ym.status});
    return kMachineRun;
  };
  frame_loop_host.max_frames = 30;
  machine_power_on();
  mainloop();
  std::vector<int64_t> a, b;
  for (auto [cycle, status] : entries) {
    if (status & kFlagA) a.push_back(cycle);
    if (status & kFlagB) b.push_back(cycle);
  }
  const int64_t run = 30 * 262 * 114;
  ASSERT_GE(a.size(), static_cast<size_t>(run / kPeriodA - 2));
  ASSERT_GE(b.size(), static_cast<size_t>(run / kPeriodB - 2));
  for (const auto& [times, period] : {std::pair{a, kPeriodA}, std::pair{b, kPeriodB}}) {
    for (size_t i = 1; i < times.size(); ++i)
      EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), static_cast<double>(period), 3) << i;
  }
}

// A whole machine playing our chord cartridge: a state saved between frames
// and loaded back plays the same sound again, and one of a machine without
// the chip is refused.
TEST(Ym2151MachineState, ChordCartridgeReplaysFromAState) {
  ASSERT_EQ(init_7800(), 0);
  ASSERT_NO_FATAL_FAILURE(k7800_test::load_boot_rom_and_cart(k7800_test::test_cart_path("ym_music")));
  frame_loop_host = FrameLoopHost{};
  machine_power_on();
  sound_mix_set_rates();
  auto play = [](int frames) {
    std::vector<int16_t> sound;
    int16_t block[kSoundRate / 60];
    for (int n = 0; n < frames; ++n) {
      run_frame();
      sound_mix_make(block, std::size(block));
      sound.insert(sound.end(), block, std::end(block));
    }
    return sound;
  };
  play(60);
  StateWriter saved;
  machine_save_state(&saved, false);
  const std::vector<int16_t> first = play(30);
  EXPECT_GT(std::count_if(first.begin(), first.end(), [](int16_t v) { return v != 0; }), 10000)
      << "the chord sounds";
  ASSERT_TRUE(machine_load_state(saved.bytes.data(), saved.bytes.size()));
  EXPECT_EQ(play(30), first);

  map_cart_ym(CartHeader{});
  StateWriter without;
  machine_save_state(&without, false);
  CartHeader header{};
  header.ym2151 = true;
  map_cart_ym(header);
  EXPECT_FALSE(machine_load_state(without.bytes.data(), without.bytes.size()));
  map_cart_ym(CartHeader{});
  close_7800();
}

}  // namespace
