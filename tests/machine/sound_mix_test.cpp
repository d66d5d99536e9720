// The mixed stream every front end plays: the TIA's and a cartridge POKEY's
// channels on one scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "machine/bus.h"
#include "machine/sound_mix.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "state/state_io.h"
#include "tia/tia.h"
#include "ym2151/ym2151.h"

namespace {

// A full-volume channel of either chip is 15 / 90 of 127 x 256, so that the
// six channels at full volume reach the top and no more. Steady levels (the
// TIA's control 0, the POKEY's volume-only bit) switched on from rest are a
// step of that height; the mix then takes the standing offset away, slowly,
// and a level held settles at exactly the rest level.
TEST(SoundMix, PokeyAndTiaShareOneScale) {
  struct Case {
    int tia[2];    // volume of each TIA channel
    int pokey[4];  // volume of each POKEY channel
    int16_t step;
  } cases[] = {
      {{15, 0}, {0, 0, 0, 0}, 5419},  // the demo's tone
      {{0, 10}, {0, 0, 0, 0}, 3612},  // its noise
      {{0, 0}, {15, 0, 0, 0}, 5419},
      {{15, 0}, {0, 15, 0, 0}, 10837},
      {{0, 0}, {0, 0, 0, 1}, 361},
      {{15, 15}, {15, 15, 15, 15}, 32512},
  };
  ASSERT_EQ(init_7800(), 0);
  pokey.fitted = true;
  sound_mix_set_rates();
  for (const Case& c : cases) {
    pokey_reset(machine_cycle());
    sound_mix_reset();
    for (int n = 0; n < 2; ++n) {
      tia_sound_write(0x15 + n, 0);
      tia_sound_write(0x19 + n, static_cast<uint8_t>(c.tia[n]));
    }
    for (unsigned n = 0; n < kPokeyChannels; ++n) {
      pokey_write(kPokeyRegAUDC1 + 2 * n, static_cast<uint8_t>(0x10 | c.pokey[n]), machine_cycle());
    }
    // A second of the machine's time: the POKEY's samples for it, the
    // block holding only the levels set above.
    frame_loop.frames_run += 60;
    std::vector<int16_t> block(kSoundRate);
    sound_mix_make(block.data(), static_cast<unsigned>(block.size()));
    const auto what = ::testing::Message() << "TIA " << c.tia[0] << " " << c.tia[1] << ", POKEY "
                                           << c.pokey[0] << " " << c.pokey[1] << " " << c.pokey[2]
                                           << " " << c.pokey[3];
    EXPECT_EQ(block[0], c.step) << what;
    EXPECT_TRUE(std::is_sorted(block.rbegin(), block.rend())) << what << ": the offset only falls";
    EXPECT_GT(block[1023], c.step / 3) << what << ": 4.9 Hz and below go, no more";
    EXPECT_EQ(block.back(), 0) << what;
  }
  pokey.fitted = false;
  pokey_reset(0);
  frame_loop.frames_run = 0;
  close_7800();
}

// A tone swings about the rest level: the TIA's square wave at full volume
// and a POKEY tone at volume 8 are centred on 0, each its whole step from
// low to high, however long they play.
TEST(SoundMix, TonesAreCentredOnTheRestLevel) {
  ASSERT_EQ(init_7800(), 0);
  pokey.fitted = true;
  sound_mix_set_rates();
  pokey_reset(machine_cycle());
  sound_mix_reset();
  tia_sound_write(0x15, 4);  // a pure tone: 31,400 / 20 = 1,570 Hz
  tia_sound_write(0x17, 9);
  tia_sound_write(0x19, 15);
  pokey_write(kPokeyRegSKCTL, 0x03, machine_cycle());  // out of reset
  pokey_write(kPokeyRegAUDF1, 0x3F, machine_cycle());  // 64 kHz clock: 499 Hz
  pokey_write(kPokeyRegAUDC1, 0xA8, machine_cycle());
  frame_loop.frames_run += 120;
  std::vector<int16_t> block(2 * kSoundRate);
  sound_mix_make(block.data(), static_cast<unsigned>(block.size()));
  // The second second: the mean of its part periods at either end is under
  // 10 of the tones' swing.
  const auto second = std::span(block).subspan(kSoundRate);
  const auto [low, high] = std::minmax_element(second.begin(), second.end());
  // The offset moves a little within a period: 1 % more swing at most.
  EXPECT_NEAR(*high - *low, 5419 + 2890, 83);
  double sum = 0;
  for (int16_t v : second) sum += v;
  EXPECT_NEAR(sum / static_cast<double>(second.size()), 0, 30);
  pokey.fitted = false;
  pokey_reset(0);
  frame_loop.frames_run = 0;
  close_7800();
}

// A state holds where the mix stands, and a state that could never have been
// made is refused.
TEST(SoundMix, StateCarriesTheOffsetAndRefusesImpossibleOnes) {
  ASSERT_EQ(init_7800(), 0);
  sound_mix_set_rates();
  tia_sound_write(0x15, 0);
  tia_sound_write(0x19, 15);
  std::vector<int16_t> block(1000);
  sound_mix_make(block.data(), static_cast<unsigned>(block.size()));
  StateWriter saved;
  StateIo save = state_saver(&saved);
  sound_mix_state(&save);
  std::vector<int16_t> after(500), again(500);
  sound_mix_make(after.data(), static_cast<unsigned>(after.size()));
  StateReader reader;
  state_reader_open(&reader, saved.bytes.data(), saved.bytes.size());
  StateIo load = state_loader(&reader);
  sound_mix_state(&load);
  ASSERT_FALSE(state_io_failed(&load));
  sound_mix_make(again.data(), static_cast<unsigned>(again.size()));
  EXPECT_EQ(after, again);
  // The section: the POKEY's last level (16 bits), then the offset (64 bits).
  const struct {
    size_t at;
    uint8_t value;
    const char* what;
  } impossible[] = {
      {kStateSectionHeader + 1, 0x7F, "the POKEY's last level past its four channels at full volume"},
      {kStateSectionHeader + 2 + 7, 0x7F, "an offset past the loudest sample"},
      {kStateSectionHeader + 2 + 7, 0x80, "a negative offset"},
  };
  for (const auto& c : impossible) {
    std::vector<uint8_t> bad = saved.bytes;
    bad[c.at] = c.value;
    state_reader_open(&reader, bad.data(), bad.size());
    StateIo refused = state_loader(&reader);
    sound_mix_state(&refused);
    EXPECT_TRUE(state_io_failed(&refused)) << c.what;
  }
  close_7800();
}

// A machine at power-on with every sound chip fitted is silent: the rest
// level, 0, in every sample.
TEST(SoundMix, SilentMachineGivesZeros) {
  ASSERT_EQ(init_7800(), 0);
  pokey.fitted = true;
  ym.fitted = true;
  sound_mix_set_rates();
  pokey_reset(machine_cycle());
  ym_reset(machine_cycle());
  frame_loop.frames_run += 4;
  std::vector<int16_t> block(2048, 1);
  sound_mix_make(block.data(), static_cast<unsigned>(block.size()));
  EXPECT_EQ(block, std::vector<int16_t>(block.size(), 0));
  pokey.fitted = false;
  ym.fitted = false;
  pokey_reset(0);
  frame_loop.frames_run = 0;
  close_7800();
}

// An output that takes 8-bit samples hears each sample's top byte, rounded:
// the levels of earlier versions' 8-bit stream, 256 to a step.
TEST(SoundMix, EightBitSamplesAreTheRoundedTopByte) {
  const struct {
    int16_t sample;
    int8_t top;
  } cases[] = {{0, 0},      {127, 0},   {128, 1},    {5419, 21},     {32512, 127},
               {32767, 127}, {-128, 0}, {-129, -1}, {-8192, -32}, {-32768, -128}};
  for (const auto& c : cases) EXPECT_EQ(sound_sample_8bit(c.sample), c.top) << c.sample;
}

// The chips make 31,400 samples for each second of the console's clock: the
// POKEY exactly (its samples a fraction of its cycles), the TIA's twice-a-
// line generator at the nearest 256th of a sample (31,399.5 Hz NTSC is one
// tick a sample; PAL's 31,113.1 Hz is 254/256 of one).
TEST(SoundMix, ChipsSampleAtTheConsolesClock) {
  const struct {
    bool pal;
    uint32_t pokey_samples;
    uint32_t pokey_cycles;
    uint32_t tia_ticks;
  } cases[] = {{false, 3454, 196875, 256}, {true, 12560, 709379, 254}};
  ASSERT_EQ(init_7800(), 0);
  for (const auto& c : cases) {
    maria.pal = c.pal;
    sound_mix_set_rates();
    EXPECT_EQ(pokey.rate_samples, c.pokey_samples) << c.pal;
    EXPECT_EQ(pokey.rate_cycles, c.pokey_cycles) << c.pal;
    EXPECT_NEAR(31400.0 * c.pokey_cycles / c.pokey_samples, rate_value(console_cpu_clock(c.pal)), 1e-6) << c.pal;
    EXPECT_EQ(tia.sample_ticks, c.tia_ticks) << c.pal;
  }
  maria.pal = false;
  close_7800();
}

// The console's frames carry their share of 31,400 samples a second, the
// fraction going on to the next frame: a whole period of the rate's fraction
// (1,640,625 frames in 27,379 s NTSC, 3,546,895 in 71,364 s PAL) is exactly
// its seconds' samples, with nothing carried.
TEST(FrameSampleClock, TheConsolesFramesCarryTheirShareOfASecond) {
  const struct {
    bool pal;
    uint32_t first_three[3];
  } cases[] = {{false, {524, 524, 524}}, {true, {631, 632, 632}}};
  for (const auto& c : cases) {
    FrameSampleClock clock = console_sample_clock(c.pal);
    const Rate rate = console_frame_rate(c.pal);
    uint64_t total = 0;
    for (uint64_t frame = 0; frame < rate.num; ++frame) {
      const uint32_t count = frame_sample_count(&clock);
      if (frame < 3) {
        EXPECT_EQ(count, c.first_three[frame]) << c.pal << " " << frame;
      }
      total += count;
    }
    EXPECT_EQ(total, 31400u * rate.den) << c.pal;
    EXPECT_EQ(clock.rest, 0u) << c.pal;
  }
  FrameSampleClock sixty{31400, Rate{60, 1}, 0};
  EXPECT_EQ(frame_sample_count(&sixty) + frame_sample_count(&sixty) + frame_sample_count(&sixty), 1570u);
}

}  // namespace
