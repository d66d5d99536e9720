#include "ym2151/ym2151.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "state/state_io.h"

YmState ym;

namespace {

// Register numbers and their bits.
constexpr unsigned kRegTest = 0x01;
constexpr unsigned kRegKeyOn = 0x08;
constexpr unsigned kRegNoise = 0x0F;
constexpr unsigned kRegTimerAHigh = 0x10;
constexpr unsigned kRegTimerALow = 0x11;
constexpr unsigned kRegTimerB = 0x12;
constexpr unsigned kRegTimerControl = 0x14;
constexpr unsigned kRegLfoRate = 0x18;
constexpr unsigned kRegLfoDepth = 0x19;
constexpr unsigned kRegPhaseDepth = 0x1A;  // where PMD is kept: 0x19 with bit 7 set
constexpr unsigned kRegLfoWave = 0x1B;
constexpr unsigned kRegChannel = 0x20;   // RL, FB, CON
constexpr unsigned kRegKeyCode = 0x28;
constexpr unsigned kRegKeyFraction = 0x30;
constexpr unsigned kRegSensitivity = 0x38;  // PMS, AMS
constexpr unsigned kRegDetuneMul = 0x40;
constexpr unsigned kRegTotalLevel = 0x60;
constexpr unsigned kRegAttack = 0x80;       // KS, AR
constexpr unsigned kRegDecay = 0xA0;        // AM enable, D1R
constexpr unsigned kRegSustain = 0xC0;      // DT2, D2R
constexpr unsigned kRegRelease = 0xE0;      // D1L, RR

constexpr uint8_t kTestLfoReset = 0x02;
constexpr uint8_t kTimerLoadA = 0x01;
constexpr uint8_t kTimerLoadB = 0x02;
constexpr uint8_t kTimerIrqA = 0x04;
constexpr uint8_t kTimerIrqB = 0x08;
constexpr uint8_t kTimerResetA = 0x10;
constexpr uint8_t kTimerResetB = 0x20;
constexpr uint8_t kTimerCsm = 0x80;
constexpr uint8_t kStatusFlagA = 0x01;
constexpr uint8_t kStatusFlagB = 0x02;
constexpr uint8_t kStatusBusy = 0x80;

constexpr int kSlotM1 = 0, kSlotM2 = 8, kSlotC1 = 16, kSlotC2 = 24;
constexpr uint32_t kPhaseMask = (1u << 20) - 1;
constexpr uint16_t kSilent = 1023;
// An operator whose envelope output is this or more gives 0 at any phase:
// its attenuation reaches 14 octaves, below the output's last bit.
constexpr unsigned kInaudible = 896;
constexpr int kKeysPerOctave = 768;  // 12 notes of 64 fractions
constexpr int kTopKey = 8 * kKeysPerOctave - 1;
constexpr int kTimerASpan = 1024;
constexpr int kTimerBSpan = 256;
constexpr int kTimerBPrescale = 16;
constexpr int kSamplesPerEnvelopeClock = 3;
constexpr uint32_t kNoiseSeed = 1;
constexpr int kFilterPhases = 512;

// Quarter sine wave as attenuation, 4.8 fixed point (-log2, times 256), and
// the exponent table that turns attenuation back into a level. Both are the
// chip's own ROM contents, which these two formulas reproduce entry for entry.
struct Tables {
  uint16_t log_sine[256];
  // The whole wave by 10-bit phase: the quarter wave mirrored (phase bit 8),
  // and the negative half (bit 9) marked in bit 15.
  uint16_t wave[1024];
  uint16_t exponent[256];
  uint16_t fnum[kKeysPerOctave];  // 12-bit frequency number per key within an octave
  int16_t filter[kFilterPhases + 1][kYmFilterTaps];  // resampler taps per phase, Q15
  uint32_t filter_rate_samples = 0, filter_rate_cycles = 0;
  // The step from one output sample to the next in chip samples: a whole
  // part and a fraction of `unit`; and the factor that turns a fraction into
  // the nearest phase, in 32-bit fixed point.
  uint64_t unit, step_whole, step_fraction, phase_scale;
  bool made = false;
};
Tables tables;

// DT1 detune by key code (kc5 0-31) for DT1 = 1, 2, 3; 5, 6, 7 negate them.
constexpr uint8_t kDetune[3][32] = {
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};
// DT2 raises the key by 0, 600, 781 and 950 cents, in 1/64 semitones.
constexpr int kCoarseDetune[4] = {0, 384, 500, 608};

// The envelope's step per clock: for rates under 48 a step is taken only on
// clocks that are multiples of 2^(11 - rate/4), and its size is a bit of the
// row for rate mod 4 picked by the clock count above those bits; from 48 on
// every clock steps, by the row's value doubled every four rates.
constexpr uint8_t kSlowSteps[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kFastSteps[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

void make_tables() {
  if (tables.made) return;
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * M_PI / 512);
    tables.log_sine[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256));
    tables.exponent[i] = static_cast<uint16_t>(std::lround(1024 * std::exp2((255 - i) / 256.0)));
  }
  for (unsigned p = 0; p < 1024; ++p) {
    const unsigned index = (p & 0x100) ? (~p & 0xFF) : (p & 0xFF);
    tables.wave[p] = static_cast<uint16_t>(tables.log_sine[index] | ((p & 0x200) << 6));
  }
  // Within two units of the chip's own table at every key.
  for (int k = 0; k < kKeysPerOctave; ++k)
    tables.fnum[k] = static_cast<uint16_t>(std::lround(1298.43 * std::exp2(k / double(kKeysPerOctave))));
  tables.made = true;
}

// A low-pass at 45 % of the output rate, as a Kaiser-windowed sinc over
// kYmFilterTaps chip samples, for each of kFilterPhases places of the output
// sample between two chip samples; every phase's taps sum to unity. It takes
// a good part of a start-up to make, so it is made when the chip's first
// sample needs it, and again only when the output rate changes.
void make_filter(uint32_t rate_samples, uint32_t rate_cycles) {
  if (tables.filter_rate_samples == rate_samples && tables.filter_rate_cycles == rate_cycles) return;
  const double cutoff = 0.45 * rate_samples * kYmCyclesPerSample / rate_cycles;  // of the chip's rate
  constexpr double kBeta = 8.0;
  const double half = kYmFilterTaps / 2.0;
  const double window_scale = bessel_i0(kBeta);
  for (int p = 0; p <= kFilterPhases; ++p) {
    const double frac = static_cast<double>(p) / kFilterPhases;
    double taps[kYmFilterTaps];
    double sum = 0;
    for (int t = 0; t < kYmFilterTaps; ++t) {
      // Tap t weighs the chip sample t - half + 1 places after the output's
      // whole place; the output sits `frac` past that place.
      const double x = (t - half + 1) - frac;
      const double w = std::fabs(x) >= half ? 0 : bessel_i0(kBeta * std::sqrt(1 - (x / half) * (x / half))) /
                                                      window_scale;
      const double sinc = x == 0 ? 1 : std::sin(2 * M_PI * cutoff * x) / (2 * M_PI * cutoff * x);
      taps[t] = w * sinc;
      sum += taps[t];
    }
    for (int t = 0; t < kYmFilterTaps; ++t)
      tables.filter[p][t] = static_cast<int16_t>(std::lround(taps[t] / sum * 32767));
  }
  tables.filter_rate_samples = rate_samples;
  tables.filter_rate_cycles = rate_cycles;
  tables.unit = uint64_t{rate_samples} * kYmCyclesPerSample;
  tables.step_whole = rate_cycles / tables.unit;
  tables.step_fraction = rate_cycles % tables.unit;
  tables.phase_scale = ((uint64_t{kFilterPhases} << 32) + tables.unit - 1) / tables.unit;
}

// What the registers make of each slot, worked out when they are written (and
// every sample for a channel whose pitch the LFO sways).
struct Derived {
  uint32_t increment[kYmSlots];  // phase step per sample
  uint8_t key_code[kYmSlots];    // kc5: octave * 4 + note / 3, after DT2
  uint16_t total_level[kYmSlots];  // TL * 8
  uint16_t envelope_out[kYmSlots];  // min(1023, level + TL * 8): the output before the LFO's sway
  bool lfo_dirty;                  // the waves must be worked out again
  bool csm_keyed;                  // some slot holds a CSM key to let go after this sample
  int last_sample;                 // the last mono chip sample, for the tests
  int16_t lfo_am;                // the LFO's level sway before AMS, 0-255
  int16_t lfo_pm;                // its pitch sway before PMS, -128 to 127
  bool pitch_swayed[kYmChannels];  // PMS and PMD are both set
};
Derived derived;

// Output samples on their way to the sound mix, oldest first.
struct SampleQueue {
  int16_t samples[kYmSampleQueue];
  uint32_t head;
  uint32_t count;
};
SampleQueue queue;

int channel_of(int slot) { return slot & 7; }

// The channel's key as 1/64 semitones above C# of octave 0: the note code's
// unused values 3, 7, 11 and 15 sound as the code after them.
int channel_key(int ch) {
  const uint8_t kc = ym.reg[kRegKeyCode + ch];
  const int octave = (kc >> 4) & 7;
  const int code = kc & 0x0F;
  const int note = code - (code >> 2);
  return octave * kKeysPerOctave + note * 64 + (ym.reg[kRegKeyFraction + ch] >> 2);
}

// The channel's pitch sway now, in 1/64 semitones.
int channel_pitch_sway(int ch) {
  const int pms = (ym.reg[kRegSensitivity + ch] >> 4) & 7;
  const int pm = derived.lfo_pm;
  switch (pms) {
    case 0: return 0;
    case 6: return pm * 2;
    case 7: return pm * 4;
    default: return pm >> (6 - pms);
  }
}

void update_slot_pitch(int slot, int sway) {
  const int ch = channel_of(slot);
  const uint8_t dt_mul = ym.reg[kRegDetuneMul + slot];
  const int dt2 = ym.reg[kRegSustain + slot] >> 6;
  const int key = std::clamp(channel_key(ch) + kCoarseDetune[dt2] + sway, 0, kTopKey);
  const int octave = key / kKeysPerOctave;
  const int within = key % kKeysPerOctave;
  const int kc5 = octave * 4 + (within >> 6) / 3;
  const int dt1 = (dt_mul >> 4) & 7;
  int detune = (dt1 & 3) ? kDetune[(dt1 & 3) - 1][kc5] : 0;
  if (dt1 & 4) detune = -detune;
  const uint32_t base = static_cast<uint32_t>(((tables.fnum[within] << octave) >> 2) + detune) & 0x1FFFF;
  const uint32_t mul = dt_mul & 0x0F;
  derived.increment[slot] = (mul == 0 ? base >> 1 : base * mul) & kPhaseMask;
  derived.key_code[slot] = static_cast<uint8_t>(kc5);
}

void update_channel_pitch(int ch, int sway) {
  for (int op = 0; op < 4; ++op) update_slot_pitch(ch + 8 * op, sway);
}

void refresh_envelope_out(int slot) {
  derived.envelope_out[slot] =
      static_cast<uint16_t>(std::min<unsigned>(kSilent, ym.slot[slot].level + derived.total_level[slot]));
}

void update_derived() {
  for (int ch = 0; ch < kYmChannels; ++ch) {
    derived.pitch_swayed[ch] = (ym.reg[kRegSensitivity + ch] & 0x70) != 0;
    update_channel_pitch(ch, channel_pitch_sway(ch));
  }
  for (int s = 0; s < kYmSlots; ++s) {
    derived.total_level[s] = static_cast<uint16_t>((ym.reg[kRegTotalLevel + s] & 0x7F) * 8);
    refresh_envelope_out(s);
  }
}

// The envelope rate (0-63) of the slot's phase now; 0 holds the level.
unsigned envelope_rate(int slot) {
  // AR, D1R, D2R (5 bits) and RR (4 bits, as 2 x RR + 1) by phase.
  static constexpr unsigned kRateRegister[4] = {kRegAttack, kRegDecay, kRegSustain, kRegRelease};
  const uint8_t phase = ym.slot[slot].eg_phase;
  const uint8_t value = ym.reg[kRateRegister[phase] + slot];
  const unsigned r = phase == kYmRelease ? 2 * (value & 0x0F) + 1 : value & 0x1F;
  if (r == 0) return 0;
  const unsigned ks = ym.reg[kRegAttack + slot] >> 6;
  return std::min(63u, 2 * r + (derived.key_code[slot] >> (3 - ks)));
}

unsigned envelope_step(unsigned rate, uint32_t clock) {
  if (rate < 48) {
    const unsigned shift = 11 - rate / 4;
    if (clock & ((1u << shift) - 1)) return 0;
    return kSlowSteps[rate & 3][(clock >> shift) & 7];
  }
  if (rate >= 60) return 8;
  return kFastSteps[rate & 3][clock & 7] << ((rate - 48) / 4);
}

void key_on(int slot) {
  YmSlot& s = ym.slot[slot];
  s.phase = 0;
  s.eg_phase = kYmAttack;
  if (envelope_rate(slot) >= 62) s.level = 0;
  refresh_envelope_out(slot);
}

void set_key(int slot, bool key, bool csm) {
  YmSlot& s = ym.slot[slot];
  const bool was = s.key || s.csm_key;
  s.key = key;
  s.csm_key = csm;
  const bool now = key || csm;
  if (now && !was) key_on(slot);
  if (!now && was) s.eg_phase = kYmRelease;
}

// One envelope clock for every slot.
void clock_envelopes() {
  const uint32_t clock = ++ym.eg_counter;
  for (int slot = 0; slot < kYmSlots; ++slot) {
    YmSlot& s = ym.slot[slot];
    // Silent and not attacking: nothing changes until a key-on.
    if (s.level >= kSilent && s.eg_phase != kYmAttack) continue;
    if (s.eg_phase == kYmAttack && s.level == 0) s.eg_phase = kYmDecay;
    if (s.eg_phase == kYmDecay) {
      const unsigned d1l = ym.reg[kRegRelease + slot] >> 4;
      const unsigned sustain = d1l == 15 ? 31 * 32 : d1l * 32;
      if (s.level >= sustain) s.eg_phase = kYmSustain;
    }
    const unsigned rate = envelope_rate(slot);
    if (rate == 0) continue;
    if (s.eg_phase == kYmAttack) {
      if (rate >= 62) {
        s.level = 0;
      } else if (const int step = static_cast<int>(envelope_step(rate, clock)); step != 0) {
        // The attack closes in on 0 by a sixteenth of the distance per step.
        s.level = static_cast<uint16_t>(std::max(0, s.level + (((-s.level - 1) * step) >> 4)));
      }
    } else if (s.level < kSilent) {
      s.level = static_cast<uint16_t>(std::min<unsigned>(kSilent, s.level + envelope_step(rate, clock)));
    }
    refresh_envelope_out(slot);
  }
}

// The LFO's position (0-255) becomes its AM and PM waves.
void update_lfo_waves() {
  const unsigned position = ym.lfo_counter >> 22;
  int am = 0, pm = 0;
  switch (ym.reg[kRegLfoWave] & 3) {
    case 0:  // sawtooth
      am = 255 - static_cast<int>(position);
      pm = static_cast<int8_t>(position);
      break;
    case 1:  // square
      am = position < 128 ? 255 : 0;
      pm = position < 128 ? 127 : -128;
      break;
    case 2:  // triangle
      am = position < 128 ? 255 - 2 * static_cast<int>(position) : 2 * static_cast<int>(position) - 256;
      pm = position < 64 ? 2 * static_cast<int>(position)
                         : position < 192 ? 255 - 2 * static_cast<int>(position) : 2 * static_cast<int>(position) - 512;
      break;
    default:  // noise, held
      am = ym.lfo_noise;
      pm = static_cast<int8_t>(ym.lfo_noise);
      break;
  }
  const int amd = ym.reg[kRegLfoDepth] & 0x7F;
  const int pmd = ym.reg[kRegPhaseDepth] & 0x7F;
  derived.lfo_am = static_cast<int16_t>((am * amd) >> 7);
  derived.lfo_pm = static_cast<int16_t>((pm * pmd) >> 7);
}

// The LFO steps by (16 + LFRQ mod 16) << (LFRQ / 16) a sample through 2^30;
// its noise wave holds the noise register's low byte from one position to
// the next.
void clock_lfo() {
  const uint8_t lfrq = ym.reg[kRegLfoRate];
  const uint32_t before = ym.lfo_counter;
  if (ym.reg[kRegTest] & kTestLfoReset) {
    ym.lfo_counter = 0;
  } else {
    ym.lfo_counter = (ym.lfo_counter + ((16u + (lfrq & 15)) << (lfrq >> 4))) & ((1u << 30) - 1);
  }
  if ((ym.lfo_counter >> 22) != (before >> 22)) {
    ym.lfo_noise = static_cast<uint8_t>(ym.noise_lfsr);
    derived.lfo_dirty = true;
  }
  if (derived.lfo_dirty) {
    derived.lfo_dirty = false;
    update_lfo_waves();
  }
}

// The noise register steps at clock / (32 * (32 - NFRQ)): 2 / (32 - NFRQ)
// times a sample.
void clock_noise() {
  const unsigned period = 32 - (ym.reg[kRegNoise] & 0x1F);
  ym.noise_counter = static_cast<uint8_t>(ym.noise_counter + 2);
  while (ym.noise_counter >= period) {
    ym.noise_counter = static_cast<uint8_t>(ym.noise_counter - period);
    const uint32_t bit = (ym.noise_lfsr ^ (ym.noise_lfsr >> 3)) & 1;
    ym.noise_lfsr = (ym.noise_lfsr >> 1) | (bit << 16);
  }
}

void overflow_timer_a() {
  const uint8_t control = ym.reg[kRegTimerControl];
  ym.timer_a = static_cast<uint16_t>(ym.reg[kRegTimerAHigh] << 2 | (ym.reg[kRegTimerALow] & 3));
  if (control & kTimerIrqA) ym.status |= kStatusFlagA;
  if (control & kTimerCsm) {
    for (int slot = 0; slot < kYmSlots; ++slot) set_key(slot, ym.slot[slot].key, true);
    derived.csm_keyed = true;
  }
}

void clock_timers() {
  const uint8_t control = ym.reg[kRegTimerControl];
  if ((control & kTimerLoadA) && ++ym.timer_a >= kTimerASpan) overflow_timer_a();
  if ((control & kTimerLoadB) && ++ym.timer_b_prescale >= kTimerBPrescale) {
    ym.timer_b_prescale = 0;
    if (++ym.timer_b >= kTimerBSpan) {
      ym.timer_b = ym.reg[kRegTimerB];
      if (control & kTimerIrqB) ym.status |= kStatusFlagB;
    }
  }
}

inline int operator_output(uint32_t phase, int modulation, unsigned attenuation) {
  if (attenuation >= kInaudible) return 0;
  const unsigned wave = tables.wave[((phase >> 10) + static_cast<unsigned>(modulation)) & 1023];
  // At most 2137 + 4 x 1023: shifted by 24 at most, past 14 the level is
  // below the output's last bit and comes out 0.
  const unsigned a = (wave & 0x7FFF) + (attenuation << 2);
  const int magnitude = (tables.exponent[a & 0xFF] << 2) >> (a >> 8);
  const int negative = -static_cast<int>(wave >> 15);
  return (magnitude ^ negative) - negative;
}

// The slot's envelope output: its level, the LFO's sway and TL.
inline unsigned slot_attenuation(int slot, int channel_am) {
  const unsigned am = (ym.reg[kRegDecay + slot] & 0x80) ? static_cast<unsigned>(channel_am) : 0;
  return std::min<unsigned>(kSilent, derived.envelope_out[slot] + am);
}

inline void advance_phases(int ch) {
  for (int slot = ch; slot < kYmSlots; slot += 8)
    ym.slot[slot].phase = (ym.slot[slot].phase + derived.increment[slot]) & kPhaseMask;
}

// One channel's sample: the four operators in slot order M1, M2, C1, C2,
// joined by CON; M2 takes C1's output of the sample before where C1 leads
// into it. Returns the carriers' sum.
int channel_sample(int ch) {
  const uint8_t control = ym.reg[kRegChannel + ch];
  const int con = control & 7;
  const int fb = (control >> 3) & 7;
  const uint8_t sens = ym.reg[kRegSensitivity + ch];
  const int ams = sens & 3;
  const int channel_am = ams == 0 ? 0 : derived.lfo_am << (ams - 1);
  YmSlot& m1 = ym.slot[ch + kSlotM1];
  YmSlot& m2 = ym.slot[ch + kSlotM2];
  YmSlot& c1 = ym.slot[ch + kSlotC1];
  YmSlot& c2 = ym.slot[ch + kSlotC2];
  int16_t* fb_history = ym.feedback[ch];
  // The LFO's sway only adds attenuation: four slots out of hearing stay so.
  const uint16_t* env = derived.envelope_out;
  if (env[ch + kSlotM1] >= kInaudible && env[ch + kSlotM2] >= kInaudible && env[ch + kSlotC1] >= kInaudible &&
      env[ch + kSlotC2] >= kInaudible && !(ch == 7 && (ym.reg[kRegNoise] & 0x80))) {
    fb_history[1] = fb_history[0];
    fb_history[0] = 0;
    m1.out = m2.out = c1.out = c2.out = 0;
    advance_phases(ch);
    return 0;
  }
  const bool swayed = channel_am != 0;
  const unsigned e_m1 = swayed ? slot_attenuation(ch + kSlotM1, channel_am) : env[ch + kSlotM1];
  const unsigned e_m2 = swayed ? slot_attenuation(ch + kSlotM2, channel_am) : env[ch + kSlotM2];
  const unsigned e_c1 = swayed ? slot_attenuation(ch + kSlotC1, channel_am) : env[ch + kSlotC1];
  const unsigned e_c2 = swayed ? slot_attenuation(ch + kSlotC2, channel_am) : env[ch + kSlotC2];
  const int self = fb == 0 ? 0 : (fb_history[0] + fb_history[1]) >> (10 - fb);
  const int o_m1 = operator_output(m1.phase, self, e_m1);
  fb_history[1] = fb_history[0];
  fb_history[0] = static_cast<int16_t>(o_m1);
  const int c1_before = c1.out;
  int o_m2 = 0, o_c1 = 0, o_c2 = 0, out = 0;
  switch (con) {
    case 0:
      o_m2 = operator_output(m2.phase, c1_before >> 1, e_m2);
      o_c1 = operator_output(c1.phase, o_m1 >> 1, e_c1);
      o_c2 = operator_output(c2.phase, o_m2 >> 1, e_c2);
      out = o_c2;
      break;
    case 1:
      o_m2 = operator_output(m2.phase, (o_m1 + c1_before) >> 1, e_m2);
      o_c1 = operator_output(c1.phase, 0, e_c1);
      o_c2 = operator_output(c2.phase, o_m2 >> 1, e_c2);
      out = o_c2;
      break;
    case 2:
      o_m2 = operator_output(m2.phase, c1_before >> 1, e_m2);
      o_c1 = operator_output(c1.phase, 0, e_c1);
      o_c2 = operator_output(c2.phase, (o_m1 + o_m2) >> 1, e_c2);
      out = o_c2;
      break;
    case 3:
      o_m2 = operator_output(m2.phase, 0, e_m2);
      o_c1 = operator_output(c1.phase, o_m1 >> 1, e_c1);
      o_c2 = operator_output(c2.phase, (o_c1 + o_m2) >> 1, e_c2);
      out = o_c2;
      break;
    case 4:
      o_m2 = operator_output(m2.phase, 0, e_m2);
      o_c1 = operator_output(c1.phase, o_m1 >> 1, e_c1);
      o_c2 = operator_output(c2.phase, o_m2 >> 1, e_c2);
      out = o_c1 + o_c2;
      break;
    case 5:
      o_m2 = operator_output(m2.phase, o_m1 >> 1, e_m2);
      o_c1 = operator_output(c1.phase, o_m1 >> 1, e_c1);
      o_c2 = operator_output(c2.phase, o_m1 >> 1, e_c2);
      out = o_c1 + o_m2 + o_c2;
      break;
    case 6:
      o_m2 = operator_output(m2.phase, 0, e_m2);
      o_c1 = operator_output(c1.phase, o_m1 >> 1, e_c1);
      o_c2 = operator_output(c2.phase, 0, e_c2);
      out = o_c1 + o_m2 + o_c2;
      break;
    default:
      o_m2 = operator_output(m2.phase, 0, e_m2);
      o_c1 = operator_output(c1.phase, 0, e_c1);
      o_c2 = operator_output(c2.phase, 0, e_c2);
      out = o_m1 + o_c1 + o_m2 + o_c2;
      break;
  }
  // Noise takes channel 7's C2: its envelope output, linear, with the
  // noise register's sign.
  if (ch == 7 && (ym.reg[kRegNoise] & 0x80)) {
    const int noise = (1023 - static_cast<int>(e_c2)) * 4;
    const int noisy = (ym.noise_lfsr & 1) ? noise : -noise;
    out += noisy - o_c2;
    o_c2 = noisy;
  }
  m1.out = static_cast<int16_t>(o_m1);
  m2.out = static_cast<int16_t>(o_m2);
  c1.out = static_cast<int16_t>(o_c1);
  c2.out = static_cast<int16_t>(o_c2);
  advance_phases(ch);
  return out;
}

// The YM3012 takes each output as a 10-bit mantissa and a 3-bit exponent:
// past 10 bits the low bits are lost.
int dac_value(int v) {
  v = std::clamp(v, -32768, 32767);
  const auto magnitude = static_cast<uint32_t>(v ^ (v >> 31));  // |v| - 1 for negative v
  const int shift = std::max(0, 32 - std::countl_zero(magnitude) - 9);
  return (v >> shift) << shift;
}

void push_output(int16_t sample) {
  if (queue.count == kYmSampleQueue) {
    queue.head = (queue.head + 1) % kYmSampleQueue;
    --queue.count;
  }
  queue.samples[(queue.head + queue.count) % kYmSampleQueue] = sample;
  ++queue.count;
}

uint64_t fraction_unit() { return uint64_t{ym.rate_samples} * kYmCyclesPerSample; }

// Output samples whose window is all made: the output at place w + f (in
// chip samples) weighs the chip samples w - taps/2 + 1 ... w + taps/2.
void make_outputs() {
  const int64_t newest = ym.samples_made - 1;
  while (ym.out_whole + kYmFilterTaps / 2 <= newest) {
    const auto phase = static_cast<unsigned>((ym.out_fraction * tables.phase_scale + (1ull << 31)) >> 32);
    // The ring holds the newest taps samples; the window's oldest is
    // newest - out_whole - taps/2 + 1 places before ... (at most taps - 1).
    const auto back = static_cast<unsigned>(newest - (ym.out_whole - kYmFilterTaps / 2 + 1));
    unsigned start = ym.history_at + kYmFilterTaps - 1 - back;
    if (start >= kYmFilterTaps) start -= kYmFilterTaps;
    const int16_t* window = ym.history + start;
    const int16_t* taps = tables.filter[phase];
    int32_t sum = 0;
    for (int t = 0; t < kYmFilterTaps; ++t) sum += int32_t{window[t]} * taps[t] >> 4;
    push_output(static_cast<int16_t>(std::clamp((sum + (1 << 10)) >> 11, -32768, 32767)));
    ym.out_whole += static_cast<int64_t>(tables.step_whole);
    ym.out_fraction += tables.step_fraction;
    if (ym.out_fraction >= tables.unit) {
      ym.out_fraction -= tables.unit;
      ++ym.out_whole;
    }
  }
}

void make_sample() {
  clock_lfo();
  clock_noise();
  clock_timers();
  if (++ym.eg_divider >= kSamplesPerEnvelopeClock) {
    ym.eg_divider = 0;
    clock_envelopes();
  }
  int left = 0, right = 0;
  for (int ch = 0; ch < kYmChannels; ++ch) {
    if (derived.pitch_swayed[ch]) update_channel_pitch(ch, channel_pitch_sway(ch));
    const int out = channel_sample(ch);
    const uint8_t rl = ym.reg[kRegChannel + ch];
    if (rl & 0x40) left += out;
    if (rl & 0x80) right += out;
  }
  // The CSM key lasts one sample.
  if (derived.csm_keyed) {
    derived.csm_keyed = false;
    for (int slot = 0; slot < kYmSlots; ++slot)
      if (ym.slot[slot].csm_key) set_key(slot, ym.slot[slot].key, false);
  }
  derived.last_sample = (dac_value(left) + dac_value(right)) / 2;
  const unsigned at = ym.history_at;
  ym.history[at] = ym.history[at + kYmFilterTaps] = static_cast<int16_t>(derived.last_sample);
  ym.history_at = at + 1 == kYmFilterTaps ? 0 : at + 1;
  ++ym.samples_made;
  make_outputs();
}

void write_register(uint8_t r, uint8_t value) {
  derived.lfo_dirty = true;
  if (r == kRegLfoDepth) {
    // One address, two registers: bit 7 picks PMD or AMD.
    ym.reg[(value & 0x80) ? kRegPhaseDepth : kRegLfoDepth] = value;
    return;
  }
  const uint8_t before = ym.reg[r];
  ym.reg[r] = value;
  if (r == kRegKeyOn) {
    const int ch = value & 7;
    set_key(ch + kSlotM1, value & 0x08, ym.slot[ch + kSlotM1].csm_key);
    set_key(ch + kSlotC1, value & 0x10, ym.slot[ch + kSlotC1].csm_key);
    set_key(ch + kSlotM2, value & 0x20, ym.slot[ch + kSlotM2].csm_key);
    set_key(ch + kSlotC2, value & 0x40, ym.slot[ch + kSlotC2].csm_key);
    return;
  }
  if (r == kRegTimerControl) {
    if ((value & kTimerLoadA) && !(before & kTimerLoadA))
      ym.timer_a = static_cast<uint16_t>(ym.reg[kRegTimerAHigh] << 2 | (ym.reg[kRegTimerALow] & 3));
    if ((value & kTimerLoadB) && !(before & kTimerLoadB)) {
      ym.timer_b = ym.reg[kRegTimerB];
      ym.timer_b_prescale = 0;
    }
    if (value & kTimerResetA) ym.status &= ~kStatusFlagA;
    if (value & kTimerResetB) ym.status &= ~kStatusFlagB;
    ym.reg[r] = value & ~(kTimerResetA | kTimerResetB);
    return;
  }
  if (r == kRegTest && (value & kTestLfoReset)) ym.lfo_counter = 0;
  if (r >= kRegKeyCode && r < kRegSensitivity + 8) {
    const int ch = r & 7;
    derived.pitch_swayed[ch] = (ym.reg[kRegSensitivity + ch] & 0x70) != 0;
    update_channel_pitch(ch, channel_pitch_sway(ch));
  } else if ((r >= kRegDetuneMul && r < kRegTotalLevel) || (r >= kRegSustain && r < kRegRelease)) {
    update_slot_pitch(r & 0x1F, channel_pitch_sway(channel_of(r & 0x1F)));
  } else if (r >= kRegTotalLevel && r < kRegAttack) {
    derived.total_level[r & 0x1F] = static_cast<uint16_t>((value & 0x7F) * 8);
    refresh_envelope_out(r & 0x1F);
  }
}

void start_output() {
  std::fill(std::begin(ym.history), std::end(ym.history), int16_t{0});
  ym.history_at = 0;
  ym.out_whole = ym.samples_made;
  ym.out_fraction = 0;
  queue.head = queue.count = 0;
}

}  // namespace

void ym_reset(int64_t cycle) {
  make_tables();
  const bool fitted = ym.fitted;
  const uint32_t rate_samples = ym.rate_samples, rate_cycles = ym.rate_cycles;
  ym = YmState{};
  ym.fitted = fitted;
  ym.rate_samples = rate_samples;
  ym.rate_cycles = rate_cycles;
  for (YmSlot& s : ym.slot) {
    s.level = kSilent;
    s.eg_phase = kYmRelease;
  }
  ym.noise_lfsr = kNoiseSeed;
  ym.cycle = cycle;
  ym.next_sample = (cycle / kYmCyclesPerSample + 1) * kYmCyclesPerSample;
  ym.busy_until = cycle;
  derived = Derived{};
  update_derived();
  start_output();
}

void ym_set_output_rate(uint32_t samples, uint32_t cycles) {
  if (samples == 0 || cycles == 0) return;
  make_tables();
  ym.rate_samples = samples;
  ym.rate_cycles = cycles;
  start_output();
}

void ym_run_to(int64_t cycle) {
  if (ym.next_sample <= cycle) make_filter(ym.rate_samples, ym.rate_cycles);
  while (ym.next_sample <= cycle) {
    make_sample();
    ym.next_sample += kYmCyclesPerSample;
  }
  if (cycle > ym.cycle) ym.cycle = cycle;
}

void ym_write(unsigned port, uint8_t value, int64_t cycle) {
  ym_run_to(cycle);
  if ((port & 1) == 0) {
    ym.address = value;
    return;
  }
  write_register(ym.address, value);
  ym.busy_until = ym.cycle + kYmBusyCycles;
}

uint8_t ym_read_status(int64_t cycle) {
  ym_run_to(cycle);
  return static_cast<uint8_t>((ym.cycle < ym.busy_until ? kStatusBusy : 0) | ym.status);
}

bool ym_irq_asserted() { return ym.status & (kStatusFlagA | kStatusFlagB); }

int64_t ym_next_irq_cycle() {
  if (ym_irq_asserted()) return ym.cycle;
  const uint8_t control = ym.reg[kRegTimerControl];
  int64_t samples = INT64_MAX;
  if ((control & kTimerLoadA) && (control & kTimerIrqA)) samples = kTimerASpan - ym.timer_a;
  if ((control & kTimerLoadB) && (control & kTimerIrqB)) {
    const int64_t b = (kTimerBPrescale - ym.timer_b_prescale) + int64_t{kTimerBSpan - 1 - ym.timer_b} * kTimerBPrescale;
    samples = std::min(samples, b);
  }
  if (samples == INT64_MAX) return INT64_MAX;
  return ym.next_sample + (samples - 1) * kYmCyclesPerSample;
}

unsigned ym_take_samples(int16_t* out, unsigned n) {
  const unsigned count = std::min<unsigned>(n, queue.count);
  for (unsigned i = 0; i < count; ++i) {
    out[i] = queue.samples[queue.head];
    queue.head = (queue.head + 1) % kYmSampleQueue;
  }
  queue.count -= count;
  return count;
}

unsigned ym_samples_waiting() { return queue.count; }

void ym_keep_newest(unsigned n) {
  if (queue.count <= n) return;
  queue.head = (queue.head + queue.count - n) % kYmSampleQueue;
  queue.count = n;
}

unsigned ym_slot_attenuation(int slot) {
  const int ch = channel_of(slot);
  const int ams = ym.reg[kRegSensitivity + ch] & 3;
  return slot_attenuation(slot, ams == 0 ? 0 : derived.lfo_am << (ams - 1));
}

int ym_last_chip_sample() { return derived.last_sample; }

uint16_t ym_log_sine(unsigned index) {
  make_tables();
  return tables.log_sine[index & 0xFF];
}

uint16_t ym_exponent(unsigned index) {
  make_tables();
  return tables.exponent[index & 0xFF];
}

namespace {

// What the chip can have come to from reset by register writes and time.
bool chip_state_possible() {
  for (const YmSlot& s : ym.slot)
    if (s.phase > kPhaseMask || s.level > kSilent || s.eg_phase > kYmRelease) return false;
  const int16_t kMost = 8191;
  for (const YmSlot& s : ym.slot)
    if (s.out > kMost || s.out < -kMost - 1) return false;
  return ym.eg_divider < kSamplesPerEnvelopeClock && ym.lfo_counter < (1u << 30) &&
         ym.noise_lfsr < (1u << 17) && ym.noise_lfsr != 0 && ym.noise_counter < 32 &&
         ym.timer_a <= kTimerASpan && ym.timer_b <= kTimerBSpan && ym.timer_b_prescale < kTimerBPrescale &&
         (ym.status & ~(kStatusFlagA | kStatusFlagB)) == 0 && ym.cycle >= 0 &&
         ym.next_sample > ym.cycle && ym.next_sample - ym.cycle <= kYmCyclesPerSample &&
         ym.next_sample % kYmCyclesPerSample == 0 && ym.samples_made >= 0 &&
         ym.history_at < kYmFilterTaps && ym.out_fraction < fraction_unit() &&
         ym.out_whole >= ym.samples_made - kYmFilterTaps / 2 && ym.out_whole <= ym.samples_made + 2;
}

}  // namespace

void ym_state(StateIo* io) {
  if (!ym.fitted) return;
  if (!state_section(io, "YM21")) return;
  const bool loading = state_loading(io);
  // The output rate belongs to this run's sound set-up, not to the file.
  const uint32_t rate_samples = ym.rate_samples;
  const uint32_t rate_cycles = ym.rate_cycles;
  state_field(io, &ym.address);
  state_field(io, &ym.reg);
  for (YmSlot& s : ym.slot) {
    state_field(io, &s.phase);
    state_field(io, &s.level);
    state_field(io, &s.eg_phase);
    state_field(io, &s.key);
    state_field(io, &s.csm_key);
    uint16_t out = static_cast<uint16_t>(s.out);
    state_field(io, &out);
    s.out = static_cast<int16_t>(out);
  }
  for (auto& pair : ym.feedback) {
    uint16_t both[2] = {static_cast<uint16_t>(pair[0]), static_cast<uint16_t>(pair[1])};
    state_field(io, &both);
    pair[0] = static_cast<int16_t>(both[0]);
    pair[1] = static_cast<int16_t>(both[1]);
  }
  state_field(io, &ym.eg_counter);
  state_field(io, &ym.eg_divider);
  state_field(io, &ym.lfo_counter);
  state_field(io, &ym.lfo_noise);
  state_field(io, &ym.noise_lfsr);
  state_field(io, &ym.noise_counter);
  state_field(io, &ym.timer_a);
  state_field(io, &ym.timer_b);
  state_field(io, &ym.timer_b_prescale);
  state_field(io, &ym.status);
  state_field(io, &ym.cycle);
  state_field(io, &ym.next_sample);
  state_field(io, &ym.busy_until);
  state_field(io, &ym.samples_made);
  uint16_t history[2 * kYmFilterTaps];
  for (int i = 0; i < 2 * kYmFilterTaps; ++i) history[i] = static_cast<uint16_t>(ym.history[i]);
  state_field(io, &history);
  for (int i = 0; i < 2 * kYmFilterTaps; ++i) ym.history[i] = static_cast<int16_t>(history[i]);
  state_field(io, &ym.history_at);
  state_field(io, &ym.out_whole);
  state_field(io, &ym.out_fraction);
  state_field(io, &ym.rate_samples);
  state_field(io, &ym.rate_cycles);
  uint32_t kept = std::min(queue.count, kYmStateSamples);
  state_field(io, &kept);
  const bool same_rate = ym.rate_samples == rate_samples && ym.rate_cycles == rate_cycles;
  if (loading) {
    ym.rate_samples = rate_samples;
    ym.rate_cycles = rate_cycles;
    if (kept > kYmStateSamples || (same_rate && !chip_state_possible())) state_io_reject(io);
    kept = std::min(kept, kYmStateSamples);
  }
  const uint32_t first = loading ? 0 : (queue.head + queue.count - kept) % kYmSampleQueue;
  if (loading) {
    queue.head = 0;
    queue.count = kept;
  }
  // The kept samples as 16-bit patterns; they run to the ring's end and go
  // on at its start.
  uint16_t* ring = reinterpret_cast<uint16_t*>(queue.samples);
  const uint32_t to_ring_end = std::min(kept, kYmSampleQueue - first);
  state_field_u16s(io, ring + first, to_ring_end);
  state_field_u16s(io, ring, kept - to_ring_end);
  state_section_end(io);
  if (!loading) return;
  make_tables();
  derived = Derived{};
  update_lfo_waves();
  update_derived();
  for (const YmSlot& slot : ym.slot) derived.csm_keyed |= slot.csm_key;
  // Samples counted at another output rate start again at this run's.
  if (!same_rate) start_output();
}
