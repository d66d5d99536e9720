#include "machine/sound_mix.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "machine/bus.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "state/state_io.h"
#include "tia/tia.h"
#include "ym2151/ym2151.h"

// The cartridge's POKEY joins the TIA in the same samples. A full-volume
// channel of either chip is equally loud, and the six channels at full
// volume (90 steps) make the largest sample, 127 x 256, so nothing clips.
// The TIA's level counts 4 a step; alone, each of its counts is 256 in the
// sample.
constexpr uint32_t kMixSteps = 90;
constexpr uint32_t kMixPeak = 127 * 256;
constexpr uint32_t kTiaStep = 4;
constexpr int kTiaCount = 256;

// The TIA's and POKEY's channels only ever rise from the rest level, so a
// held note or a volume left up puts a standing offset in the stream. The
// console's output leaves it to the TV's coupling capacitor to take that
// away; here a first-order high-pass does, its corner at 31,400 / (2 pi x
// 1024) = 4.9 Hz, far below anything the chips can sound. The offset is
// tracked in 1/65536 of a sample step and moves 1/1024 of the way to each
// sample: a step keeps its whole height in its first sample and a level
// held settles to exactly 0.
constexpr int kOffsetFractionBits = 16;
constexpr int kOffsetFollowShift = 10;
constexpr int64_t kOffsetMost = int64_t{kMixPeak} << kOffsetFractionBits;

// The mix's own state: what carries from one block to the next.
struct SoundMixState {
  uint16_t pokey_last_sample = 0;  // the level the POKEY ended the last block on
  int64_t offset = 0;              // the standing offset taken away, in 1/65536 of a step
};

struct SoundMix {
  std::vector<uint8_t> tia_block;     // the TIA's levels for the block under way
  std::vector<uint16_t> pokey_block;  // the POKEY's samples for the block under way
  std::vector<int16_t> ym_block;      // the YM2151's samples for the block under way
  SoundMixState state;
};

static SoundMix mix;

// The largest sample the POKEY makes: four channels at volume 15.
constexpr uint32_t kPokeyLoudest = kPokeyChannels * 15 * kPokeyLevelOne;

void sound_mix_state(StateIo* io) {
  if (!state_section(io, "MIX ")) return;
  state_field(io, &mix.state.pokey_last_sample);
  state_field(io, &mix.state.offset);
  if (state_loading(io) && (mix.state.pokey_last_sample > kPokeyLoudest || mix.state.offset < 0 ||
                            mix.state.offset > kOffsetMost))
    state_io_reject(io);
  state_section_end(io);
}

void sound_mix_reset() { mix.state = SoundMixState{}; }

// Centres the TIA's and POKEY's samples (0 to kMixPeak) on the rest level.
static void take_away_offset(int16_t* block, unsigned n) {
  int64_t offset = mix.state.offset;
  for (unsigned i = 0; i < n; ++i) {
    const int64_t sample = block[i];
    const int64_t whole = (offset + (int64_t{1} << (kOffsetFractionBits - 1))) >> kOffsetFractionBits;
    block[i] = static_cast<int16_t>(sample - whole);
    offset += ((sample << kOffsetFractionBits) - offset) >> kOffsetFollowShift;
  }
  mix.state.offset = offset;
}

// The POKEY's samples come as the CPU ran, about one frame's worth a frame; a
// block takes the oldest. Should the chip be behind (at the start), the block
// begins with its last level held; samples beyond one block's worth are old
// and go, so that the chip never lags the TIA further.
static void mix_pokey(const uint8_t* tia_block, int16_t* block, unsigned n) {
  if (mix.pokey_block.size() < n) mix.pokey_block.resize(n);
  uint16_t* pokey_block = mix.pokey_block.data();
  pokey_run_to(machine_cycle());
  const unsigned got = pokey_take_samples(pokey_block + (n - std::min(n, pokey_samples_waiting())), n);
  const unsigned missing = n - got;
  for (unsigned i = 0; i < missing; ++i) pokey_block[i] = got > 0 ? pokey_block[missing] : mix.state.pokey_last_sample;
  if (n > 0) mix.state.pokey_last_sample = pokey_block[n - 1];
  pokey_keep_newest(n);
  constexpr uint32_t kScale = kMixSteps * kPokeyLevelOne;
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t steps = tia_block[i] * (kPokeyLevelOne / kTiaStep) + pokey_block[i];
    block[i] = static_cast<int16_t>((steps * kMixPeak + kScale / 2) / kScale);
  }
}

// The YM2151 swings about the rest level by itself, so it joins after the
// offset is taken away. Its DAC's full scale (a 16-bit sample) is the
// stream's full scale: one operator at full level, a quarter of that, swings
// +-8192, half as much again as a TIA or POKEY channel at full volume swings
// (5419).
static int16_t mix_ym_sample(int16_t stream, int16_t ym_sample) {
  const int sum = stream + ym_sample;
  return static_cast<int16_t>(std::clamp(sum, -32768, 32767));
}

// As the POKEY's: the oldest queued samples, those beyond one block dropped.
// While the chip is behind, the block begins with its first sample held (a
// drop to rest in the middle of a note would click), at rest when it has none.
static void mix_ym(int16_t* block, unsigned n) {
  if (mix.ym_block.size() < n) mix.ym_block.resize(n);
  int16_t* ym_block = mix.ym_block.data();
  ym_run_to(machine_cycle());
  const unsigned missing = n - std::min(n, ym_samples_waiting());
  const unsigned got = ym_take_samples(ym_block + missing, n - missing);
  std::fill(ym_block, ym_block + missing, got > 0 ? ym_block[missing] : int16_t{0});
  ym_keep_newest(n);
  for (unsigned i = 0; i < n; ++i) block[i] = mix_ym_sample(block[i], ym_block[i]);
}

void sound_mix_make(int16_t* block, unsigned n) {
  if (mix.tia_block.size() < n) mix.tia_block.resize(n);
  uint8_t* tia_block = mix.tia_block.data();
  tia_sound_process(tia_block, n);
  if (pokey.fitted) {
    mix_pokey(tia_block, block, n);
  } else {
    for (unsigned i = 0; i < n; ++i) block[i] = static_cast<int16_t>(tia_block[i] * kTiaCount);
  }
  take_away_offset(block, n);
  if (ym.fitted) mix_ym(block, n);
}

void sound_mix_drop_unheard() {
  pokey_keep_newest(0);
  ym_keep_newest(0);
}

int8_t sound_sample_8bit(int16_t sample) {
  return static_cast<int8_t>(std::min((sample + 128) >> 8, 127));
}

// The TIA's sound generator ticks twice a line (the colour clock over 114).
static uint32_t tia_ticks_per_sample_256ths(Rate cpu_clock) {
  const double tia_hz = rate_value(cpu_clock) * 2 / kCyclesPerScanline;
  return static_cast<uint32_t>(std::lround(tia_hz * 256 / kSoundRate));
}

// The POKEY's and the YM2151's samples come as their clocks run: kSoundRate
// of them for each second of the CPU's cycles.
void sound_mix_set_rates() {
  sound_mix_reset();
  const Rate clock = console_cpu_clock(maria.pal);
  tia_sound_init(tia_ticks_per_sample_256ths(clock), 256);
  const uint64_t samples = kSoundRate * clock.den;
  const uint64_t common = std::gcd(samples, clock.num);
  const auto rate_samples = static_cast<uint32_t>(samples / common);
  const auto rate_cycles = static_cast<uint32_t>(clock.num / common);
  pokey_set_sample_rate(rate_samples, rate_cycles);
  ym_set_output_rate(rate_samples, rate_cycles);
}

uint32_t frame_sample_count(FrameSampleClock* clock) {
  clock->rest += clock->sample_rate * clock->frames_per_second.den;
  const uint64_t count = clock->rest / clock->frames_per_second.num;
  clock->rest %= clock->frames_per_second.num;
  return static_cast<uint32_t>(count);
}

FrameSampleClock console_sample_clock(bool pal) { return {kSoundRate, console_frame_rate(pal), 0}; }
