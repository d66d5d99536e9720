#include "tia/tia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/memory.h"
#include "state/state_io.h"
#include "support/state_round_trip.h"

namespace {

constexpr unsigned kAUDC0 = 0x15, kAUDC1 = 0x16, kAUDF0 = 0x17, kAUDF1 = 0x18, kAUDV0 = 0x19,
                   kAUDV1 = 0x1A;
constexpr unsigned kRate = 31400;

class TiaSound : public ::testing::Test {
 protected:
  void SetUp() override {
    std::srand(1);
    tia_sound_init(kRate, kRate);
  }
  static std::vector<uint8_t> samples(unsigned n) {
    std::vector<uint8_t> out(n, 0xEE);
    tia_sound_process(out.data(), n);
    return out;
  }
  static void tone(unsigned audc, unsigned audf, unsigned audv) {
    tia_sound_write(kAUDC0, static_cast<uint8_t>(audc));
    tia_sound_write(kAUDF0, static_cast<uint8_t>(audf));
    tia_sound_write(kAUDV0, static_cast<uint8_t>(audv));
  }
};

// Indices of the samples at which the level differs from the one before.
std::vector<int> changes(const std::vector<uint8_t>& s, uint8_t before) {
  std::vector<int> at;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != (i == 0 ? before : s[i - 1])) at.push_back(static_cast<int>(i));
  }
  return at;
}

TEST_F(TiaSound, SteadyLevelsOfControlZero) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, uint8_t>> writes;
    uint8_t level;
  } cases[] = {
      {"nothing written", {}, 0},
      {"channel 0 at full volume", {{kAUDV0, 0x0F}}, 60},
      {"both channels at full volume", {{kAUDV0, 0x0F}, {kAUDV1, 0x0F}}, 120},
      {"volume 0x1F keeps the low four bits", {{kAUDV0, 0x1F}}, 60},
      {"a running tone stopped by control 0", {{kAUDF0, 3}, {kAUDC0, 4}, {kAUDV0, 5}, {kAUDC0, 0}},
       20},
  };
  for (const Case& c : cases) {
    SetUp();
    for (auto [reg, val] : c.writes) tia_sound_write(reg, val);
    std::vector<uint8_t> s = samples(500);
    EXPECT_EQ(s, std::vector<uint8_t>(500, c.level)) << c.what;
    EXPECT_EQ(tia.div_count[0], 0) << c.what;
  }
}

TEST_F(TiaSound, WriteOrderDecidesTheFirstLevel) {
  // Control first: the tone starts at level 0 and the first tick raises it.
  tone(4, 0, 0x0F);
  EXPECT_EQ(tia.outvol[0], 0);
  std::vector<uint8_t> s = samples(6);
  EXPECT_EQ(s, (std::vector<uint8_t>{60, 0, 60, 0, 60, 0}));

  // Volume first: control 0 holds 60 at once, and the first tick drops it.
  SetUp();
  tia_sound_write(kAUDV0, 0x0F);
  tia_sound_write(kAUDF0, 0);
  tia_sound_write(kAUDC0, 4);
  EXPECT_EQ(tia.outvol[0], 60);
  s = samples(6);
  EXPECT_EQ(s, (std::vector<uint8_t>{0, 60, 0, 60, 0, 60}));
}

TEST_F(TiaSound, DivideByThreeControls) {
  tone(12, 0, 0x0F);
  EXPECT_EQ(tia.div_max[0], 3);
  EXPECT_EQ(changes(samples(12), 0), (std::vector<int>{2, 5, 8, 11}));

  SetUp();
  tia_sound_write(kAUDF0, 31);
  tia_sound_write(kAUDC0, 12);
  tia_sound_write(kAUDV0, 0x0F);
  EXPECT_EQ(tia.div_max[0], 96);
  EXPECT_EQ(changes(samples(400), 0), (std::vector<int>{95, 191, 287, 383}));
}

TEST_F(TiaSound, FrequencyChangeFinishesThePeriodUnderWay) {
  tia_sound_write(kAUDF0, 9);
  tia_sound_write(kAUDC0, 4);
  tia_sound_write(kAUDV0, 0x0F);
  std::vector<uint8_t> s = samples(3);
  tia_sound_write(kAUDF0, 1);
  EXPECT_EQ(tia.div_count[0], 7);
  std::vector<uint8_t> rest = samples(15);
  s.insert(s.end(), rest.begin(), rest.end());
  // Ten ticks of the old divider, then two of the new one.
  EXPECT_EQ(changes(s, 0), (std::vector<int>{9, 11, 13, 15, 17}));
}

TEST_F(TiaSound, SameDividerDoesNotRestartTheCount) {
  tia_sound_write(kAUDF0, 9);
  tia_sound_write(kAUDC0, 4);
  samples(4);
  tia_sound_write(kAUDC0, 5);  // another control value with the same divider
  tia_sound_write(kAUDF0, 9);
  tia_sound_write(kAUDV0, 0x0F);
  tia_sound_write(0x14, 0xFF);  // not a sound register
  tia_sound_write(0x1B, 0xFF);
  EXPECT_EQ(tia.div_count[0], 6);
  EXPECT_EQ(tia.audc[0], 5);
  EXPECT_EQ(changes(samples(20), 0), (std::vector<int>{5, 15}));
}

TEST_F(TiaSound, HighBitsOfTheRegistersAreIgnored) {
  tone(0xF4, 0xE5, 0x1F);
  EXPECT_EQ(tia.audc[0], 4);
  EXPECT_EQ(tia.audf[0], 5);
  EXPECT_EQ(tia.audv[0], 60);
  EXPECT_EQ(tia.div_max[0], 6);
  // Written as AUDC, AUDF, AUDV: the first period is the one of AUDF 0.
  EXPECT_EQ(changes(samples(20), 0), (std::vector<int>{0, 6, 12, 18}));
}

TEST_F(TiaSound, ControlElevenLocksAtItsVolume) {
  tone(11, 0, 0x0F);
  std::vector<uint8_t> s = samples(31 * 20);
  // The first run-out lands on a clear entry of the 5-bit pattern, the second on a set one.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(s.begin() + 1, s.end()), std::vector<uint8_t>(s.size() - 1, 60));
}

TEST_F(TiaSound, LevelTakesTheVolumeAtItsNextChange) {
  tone(4, 9, 0x0F);  // first change after one tick, then every ten
  std::vector<uint8_t> s = samples(5);
  tia_sound_write(kAUDV0, 0x08);
  std::vector<uint8_t> rest = samples(25);
  EXPECT_EQ(s, std::vector<uint8_t>(5, 60));
  EXPECT_EQ(std::vector<uint8_t>(rest.begin(), rest.begin() + 5), std::vector<uint8_t>(5, 60));
  EXPECT_EQ(std::vector<uint8_t>(rest.begin() + 5, rest.begin() + 15), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(std::vector<uint8_t>(rest.begin() + 15, rest.end()), std::vector<uint8_t>(10, 32));
}

// The smallest period of each control value's wave with AUDF 0, and the share
// of samples at the volume: what the divider, the gates and the patterns make
// together.
TEST_F(TiaSound, EachControlValueMakesItsWave) {
  struct Case {
    unsigned audc;
    size_t period;
    size_t high_per_period;
  } cases[] = {
      {1, 15, 7},   {2, 465, 217}, {3, 465, 217}, {4, 2, 1},     {5, 2, 1},
      {6, 31, 18},  {7, 31, 16},   {8, 511, 0},   {9, 31, 16},   {10, 31, 13},
      {11, 1, 1},   {12, 6, 3},    {13, 6, 3},    {14, 93, 54},  {15, 93, 48},
  };
  for (const Case& c : cases) {
    SetUp();
    tone(c.audc, 0, 0x0F);
    std::vector<uint8_t> s = samples(4000);
    s.erase(s.begin(), s.begin() + 1000);
    size_t period = 1;
    for (; period < 1500; ++period) {
      bool repeats = true;
      for (size_t i = 0; i + period < s.size() && repeats; ++i) repeats = s[i] == s[i + period];
      if (repeats) break;
    }
    EXPECT_EQ(period, c.period) << "AUDC " << c.audc;
    if (c.high_per_period == 0) continue;  // poly9 comes from rand()
    size_t high = 0;
    for (size_t i = 0; i < period; ++i) high += s[i] == 60;
    EXPECT_EQ(high, c.high_per_period) << "AUDC " << c.audc;
  }
}

TEST_F(TiaSound, Poly9HoldsTheLowBitsOfRand) {
  std::srand(7);
  tia_sound_init(kRate, kRate);
  std::srand(7);
  int ones = 0;
  for (int i = 0; i < 511; ++i) {
    ASSERT_EQ(tia.poly9[i], std::rand() & 1) << i;
    ones += tia.poly9[i];
  }
  EXPECT_GT(ones, 200);
  EXPECT_LT(ones, 311);
}

TEST_F(TiaSound, BlocksJoinWithoutASeam) {
  auto setup_noise = [] {
    tia_sound_write(kAUDC0, 8);
    tia_sound_write(kAUDF0, 2);
    tia_sound_write(kAUDV0, 0x0F);
    tia_sound_write(kAUDC1, 3);
    tia_sound_write(kAUDF1, 4);
    tia_sound_write(kAUDV1, 0x09);
  };
  setup_noise();
  std::vector<uint8_t> whole = samples(5000);

  SetUp();
  setup_noise();
  std::vector<uint8_t> pieces;
  for (unsigned n : {0u, 1u, 7u, 333u, 0u, 1024u, 1u, 2000u, 1634u}) {
    std::vector<uint8_t> block = samples(n);
    pieces.insert(pieces.end(), block.begin(), block.end());
  }
  EXPECT_EQ(pieces, whole);
}

TEST_F(TiaSound, SampleRateCounter) {
  // The first tick already yields a sample; at twice the rate every other
  // tick does, so a level that toggles every tick looks steady.
  std::srand(1);
  tia_sound_init(2 * kRate, kRate);
  EXPECT_EQ(tia.sample_ticks, 512u);
  tone(4, 0, 0x0F);
  EXPECT_EQ(samples(50), std::vector<uint8_t>(50, 60));

  SetUp();
  tone(4, 0, 0x0F);
  tia_sound_process(nullptr, 0);
  EXPECT_EQ(tia.div_count[0], 1);
  EXPECT_EQ(tia.outvol[0], 0);
}

// A state brings back every field of the TIA: the sound generator's from
// section "TIA ", VBLANK and the pot lines' release from section "BUS ".
// A generator state that register writes and ticks can reach, different
// from seed to seed in every field but the ticks per sample, which belong to
// the run's sound set-up.
TiaState possible_tia(uint8_t seed) {
  TiaState t = k7800_test::scribbled<TiaState>(seed);
  for (int chan = 0; chan < 2; ++chan) {
    t.audc[chan] = static_cast<uint8_t>((seed + chan) & 0x0F);
    t.audf[chan] = static_cast<uint8_t>((seed + 2 * chan) & 0x1F);
    t.audv[chan] = static_cast<uint8_t>(((seed + chan) & 0x0F) * 4);
    t.outvol[chan] = t.audv[chan];
    const int n = t.audf[chan] + 1;
    t.div_max[chan] = static_cast<uint8_t>(t.audc[chan] == 0 ? 0 : (t.audc[chan] & 0x0C) == 0x0C ? 3 * n : n);
    t.div_count[chan] = static_cast<uint8_t>(t.div_max[chan] == 0 ? 0 : 1 + seed % t.div_max[chan]);
    t.poly4_pos[chan] = static_cast<uint8_t>((seed + chan) % 15);
    t.poly5_pos[chan] = static_cast<uint8_t>((seed + chan) % 31);
    t.poly9_pos[chan] = (seed + chan) % kTiaPoly9Length;
  }
  t.sample_ticks = 256;
  t.sample_count = 256u + seed;
  for (size_t i = 0; i < kTiaPoly9Length; ++i) t.poly9[i] = static_cast<uint8_t>((i + seed) & 1);
  return t;
}

TEST(TiaState, EveryFieldComesBack) {
  const TiaState saved = possible_tia(0x20);
  const TiaState other = possible_tia(0x21);
  auto both_sections = [](StateIo* io) {
    bus_state(io);
    tia_state(io);
  };
  EXPECT_TRUE(k7800_test::save_then_load_over(&tia, saved, other, both_sections) == saved);
  std::srand(1);
  tia_sound_init(kRate, kRate);
  tia_power_on();
}

}  // namespace
