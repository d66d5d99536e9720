#include "pokey/pokey.h"

#include <algorithm>

#include "state/state_io.h"

PokeyState pokey;

namespace {

// Finished samples on their way to the sound output, oldest first; a machine
// state keeps only the newest of them (pokey_state).
struct SampleQueue {
  uint16_t samples[kPokeySampleQueue];  // 8.8 fixed point, in a ring
  uint32_t head;                        // next sample to hand out
  uint32_t count;                       // samples waiting
};
SampleQueue queue;

constexpr int64_t kBaseDivider64k = 28;
constexpr int64_t kBaseDivider15k = 114;
constexpr int64_t kCpuClockExtra = 4;        // an 8-bit divider on the CPU clock counts AUDF + 4
constexpr int64_t kJoinedCpuClockExtra = 7;  // a 16-bit pair on the CPU clock counts AUDF + 7

// AUDCTL
constexpr uint8_t kCtlPoly9 = 0x80;
constexpr uint8_t kCtlChannel0Fast = 0x40;
constexpr uint8_t kCtlChannel2Fast = 0x20;
constexpr uint8_t kCtlJoin01 = 0x10;
constexpr uint8_t kCtlJoin23 = 0x08;
constexpr uint8_t kCtlHighPass0 = 0x04;
constexpr uint8_t kCtlHighPass1 = 0x02;
constexpr uint8_t kCtlBase15k = 0x01;

// AUDC
constexpr uint8_t kAudcNoPoly5 = 0x80;
constexpr uint8_t kAudcPoly4 = 0x40;
constexpr uint8_t kAudcPureTone = 0x20;
constexpr uint8_t kAudcVolumeOnly = 0x10;
constexpr uint8_t kAudcVolume = 0x0F;

constexpr uint8_t kSkctlRunning = 0x03;
constexpr uint8_t kUnconnected = 0xFF;

constexpr uint32_t kPoly4Length = 15;
constexpr uint32_t kPoly5Length = 31;
constexpr uint32_t kPoly9Length = 511;
constexpr uint32_t kPoly17Length = 131071;

uint8_t poly4[kPoly4Length];
uint8_t poly5[kPoly5Length];
uint8_t poly9[kPoly9Length];
uint8_t poly17[kPoly17Length];

// The counters are shift registers with XNOR feedback, cleared while the chip
// is in reset; the bit shifted out is the poly's output. Cleared, the 4-bit
// counter gives 000011101100101, as the chip does.
void make_poly(uint8_t* out, int bits, int tap) {
  const uint32_t length = (1u << bits) - 1;
  uint32_t state = 0;
  for (uint32_t i = 0; i < length; ++i) {
    out[i] = static_cast<uint8_t>(state & 1);
    const uint32_t feedback = ~(state ^ (state >> tap)) & 1;
    state = (state >> 1) | (feedback << (bits - 1));
  }
}

void make_polys() {
  static bool made = false;
  if (made) return;
  make_poly(poly4, 4, 1);
  make_poly(poly5, 5, 3);
  make_poly(poly9, 9, 5);
  make_poly(poly17, 17, 14);
  made = true;
}

bool in_reset() { return (pokey.skctl & kSkctlRunning) == 0; }

int64_t base_divider() { return (pokey.audctl & kCtlBase15k) ? kBaseDivider15k : kBaseDivider64k; }

// The low channel of a joined pair only feeds the high one; it never sounds on
// its own clock.
bool is_joined_low(int ch) {
  return (ch == 0 && (pokey.audctl & kCtlJoin01)) || (ch == 2 && (pokey.audctl & kCtlJoin23));
}

bool is_joined_high(int ch) {
  return (ch == 1 && (pokey.audctl & kCtlJoin01)) || (ch == 3 && (pokey.audctl & kCtlJoin23));
}

// Channels 0 and 2 (and through them a pair they lead) may run on the CPU clock.
bool on_cpu_clock(int ch) {
  const int leader = is_joined_high(ch) ? ch - 1 : ch;
  return (leader == 0 && (pokey.audctl & kCtlChannel0Fast)) ||
         (leader == 2 && (pokey.audctl & kCtlChannel2Fast));
}

// Cycles from one underflow to the next; 0 when the divider does not count.
int64_t channel_period(int ch) {
  if (is_joined_low(ch)) return 0;
  if (is_joined_high(ch)) {
    const int64_t counts = pokey.audf[ch] * 256 + pokey.audf[ch - 1];
    return on_cpu_clock(ch) ? counts + kJoinedCpuClockExtra : (counts + 1) * base_divider();
  }
  if (on_cpu_clock(ch)) return pokey.audf[ch] + kCpuClockExtra;
  return (pokey.audf[ch] + 1) * base_divider();
}

// What decides how a channel's divider counts; a change restarts it.
int clock_setup(int ch) {
  if (is_joined_low(ch)) return 0;
  if (on_cpu_clock(ch)) return 1;
  return static_cast<int>(base_divider());
}

// Loads the divider from AUDF at `now`: on the base clock the count begins
// with the clock's next tick.
void start_divider(int ch, int64_t now) {
  pokey.period[ch] = channel_period(ch);
  if (pokey.period[ch] == 0 || in_reset()) {
    pokey.next_underflow[ch] = kPokeyNever;
    return;
  }
  if (on_cpu_clock(ch)) {
    pokey.next_underflow[ch] = now + pokey.period[ch];
    return;
  }
  const int64_t base = base_divider();
  const int64_t next_tick = now + base - (now - pokey.base_origin) % base;
  pokey.next_underflow[ch] = next_tick + pokey.period[ch] - base;
}

// The polys only run from their origin on, so the distance is never
// negative. Taken unsigned, it cannot overflow for a state being loaded that
// is refused after.
uint32_t poly_index(int64_t cycle, uint32_t length) {
  const uint64_t distance = static_cast<uint64_t>(cycle) - static_cast<uint64_t>(pokey.poly_origin);
  return static_cast<uint32_t>(distance % length);
}

// Where a divider's next underflow falls in the polys it reads, and how far
// that place moves from one underflow to the next, so that an underflow
// costs two additions rather than remainders of the chip's time. All of it
// follows from PokeyState: set again after every register write and load.
struct Divider {
  const uint8_t* noise;   // the poly the flip-flop takes when AUDC picks noise
  uint32_t noise_length;
  uint32_t noise_at;      // the next underflow's place in it
  uint32_t noise_step;    // the place's move from one underflow to the next
  uint32_t poly5_at;
  uint32_t poly5_step;
  bool gated;             // AUDC bit 7 clear: only underflows at a 5-bit 1 get through
  bool pure;              // AUDC bit 5: those toggle the flip-flop
};
Divider dividers[kPokeyChannels];

void place_divider(int ch) {
  Divider& d = dividers[ch];
  const uint8_t audc = pokey.audc[ch];
  const bool four = (audc & kAudcPoly4) != 0;
  const bool nine = (pokey.audctl & kCtlPoly9) != 0;
  d.noise = four ? poly4 : nine ? poly9 : poly17;
  d.noise_length = four ? kPoly4Length : nine ? kPoly9Length : kPoly17Length;
  d.gated = (audc & kAudcNoPoly5) == 0;
  d.pure = (audc & kAudcPureTone) != 0;
  const uint64_t period = static_cast<uint64_t>(pokey.period[ch]);
  d.noise_step = static_cast<uint32_t>(period % d.noise_length);
  d.poly5_step = static_cast<uint32_t>(period % kPoly5Length);
  d.noise_at = poly_index(pokey.next_underflow[ch], d.noise_length);
  d.poly5_at = poly_index(pokey.next_underflow[ch], kPoly5Length);
}

void place_dividers() {
  for (int ch = 0; ch < kPokeyChannels; ++ch) place_divider(ch);
}

// The 5-bit poly's place at the k-th underflow counted from the next one.
uint32_t poly5_place(const Divider& d, int64_t k) {
  const uint64_t moves = static_cast<uint64_t>(k % kPoly5Length) * d.poly5_step;
  return static_cast<uint32_t>((d.poly5_at + moves) % kPoly5Length);
}

// Takes the divider through its next `n` underflows at once. The flip-flop
// ends as the last of them leaves it: toggled once for each underflow that
// gets through, or holding the noise bit of the last one that does. The
// 5-bit poly's places at successive underflows repeat every 31 underflows.
void skip_underflows(int ch, int64_t n) {
  const Divider& d = dividers[ch];
  const int64_t first = pokey.next_underflow[ch];
  const int64_t period = pokey.period[ch];
  if (d.pure) {
    int64_t through = n;
    if (d.gated) {
      int64_t per_cycle = 0;
      int64_t in_part = 0;
      for (int64_t k = 0; k < kPoly5Length; ++k) {
        const int64_t bit = poly5[poly5_place(d, k)];
        per_cycle += bit;
        if (k < n % kPoly5Length) in_part += bit;
      }
      through = n / kPoly5Length * per_cycle + in_part;
    }
    pokey.flipflop[ch] ^= static_cast<uint8_t>(through & 1);
  } else {
    for (int64_t k = n - 1; k >= 0 && k >= n - kPoly5Length; --k) {
      if (d.gated && !poly5[poly5_place(d, k)]) continue;
      pokey.flipflop[ch] = d.noise[poly_index(first + k * period, d.noise_length)];
      break;
    }
  }
  pokey.next_underflow[ch] = first + n * period;
  place_divider(ch);
}

inline unsigned channel_level(int ch) {
  const uint8_t audc = pokey.audc[ch];
  const unsigned volume = audc & kAudcVolume;
  if (audc & kAudcVolumeOnly) return volume;
  uint8_t bit = pokey.flipflop[ch];
  if (ch == 0 && (pokey.audctl & kCtlHighPass0)) bit ^= pokey.highpass[0];
  if (ch == 1 && (pokey.audctl & kCtlHighPass1)) bit ^= pokey.highpass[1];
  return bit ? volume : 0;
}

void update_level() {
  pokey.level = 0;
  for (int ch = 0; ch < kPokeyChannels; ++ch) pokey.level += channel_level(ch);
}

int64_t sample_boundary(uint64_t index) {
  return static_cast<int64_t>(index * pokey.rate_cycles / pokey.rate_samples);
}

// The two lengths a sample has, whole cycles and the fraction of a cycle
// (in 1/rate_samples) that carries, and 1 / length of each; and samples per
// cycle, to find the sample that holds a cycle: computed once per rate.
double inverse_short = 0;
double inverse_long = 0;
double samples_per_cycle = 0;
uint32_t short_length = 0;
uint32_t length_fraction = 0;

void set_inverses() {
  short_length = pokey.rate_cycles / pokey.rate_samples;
  length_fraction = pokey.rate_cycles % pokey.rate_samples;
  inverse_short = short_length > 0 ? 1.0 / short_length : 0;
  inverse_long = 1.0 / (short_length + 1);
  samples_per_cycle = static_cast<double>(pokey.rate_samples) / pokey.rate_cycles;
}

// How a channel is taken through a run from one event (a register access, the
// end of a frame) to the next: exactly, with no more work than what it sounds
// needs.
enum class Pace : uint8_t {
  still,  // the divider does not count
  quiet,  // volume only or volume 0: its underflows change nothing heard,
          // so they are counted out at the end of the run
  tone,   // a fast pure tone: what it sounds over any stretch follows from
          // where it stands in its period
  step,   // every underflow in turn
};

// A pure tone that underflows within this many samples' time is cheaper to
// count out a sample at a time than to step.
constexpr int64_t kToneSamples = 1;

// A high-pass filter ties channel 0 to channel 2 and 1 to 3: the one's
// underflows latch the other's flip-flop into what that one sounds.
bool high_pass_tied(int ch) {
  return (pokey.audctl & ((ch & 1) == 0 ? kCtlHighPass0 : kCtlHighPass1)) != 0;
}

Pace channel_pace(int ch) {
  if (high_pass_tied(ch)) return Pace::step;
  if (pokey.next_underflow[ch] == kPokeyNever || pokey.period[ch] <= 0) return Pace::still;
  const uint8_t audc = pokey.audc[ch];
  if ((audc & kAudcVolumeOnly) || (audc & kAudcVolume) == 0) return Pace::quiet;
  const bool pure = (audc & (kAudcNoPoly5 | kAudcPureTone)) == (kAudcNoPoly5 | kAudcPureTone);
  if (pure && pokey.period[ch] < kToneSamples * static_cast<int64_t>(short_length)) return Pace::tone;
  return Pace::step;
}

// A pure tone through a run: a square wave two periods long, high from phase 0
// (an underflow that set the flip-flop) to one period and low to the next
// underflow at two, so that the cycles it sounds over any stretch follow from
// its phase.
struct Tone {
  int ch;
  uint64_t volume;
  int64_t period;             // cycles between underflows
  int64_t phase;              // 0 to two periods
  int64_t sample_waves[2];    // a short and a long sample in whole waves ...
  int64_t sample_rest[2];     // ... and the cycles over
};

// A stepped channel through a run: its divider and output, the run's own
// while it lasts.
struct Stepper {
  int64_t next;      // the next underflow, or kPokeyNever
  int64_t period;
  Divider divider;
  uint32_t volume;   // what it sounds with its output high ...
  uint32_t steady;   // ... and low: its volume when volume only, else 0
  uint8_t flipflop;
};

// How an underflow clocks the flip-flop: AUDC bits 7 and 5.
enum class Clocking : uint8_t {
  toggle,  // every underflow toggles it
  noise,   // every underflow takes the 4-bit or 17-bit (9-bit) poly's bit
  gated,   // only underflows at a 5-bit poly 1 get through, or any of these
};

// A run from one event to the next: which channel goes at which pace. Every
// channel adds what it sounds to the samples on its own, but a high-pass
// pair, whose one channel's underflows change what the other sounds.
struct Run {
  Stepper steppers[kPokeyChannels];
  bool stepped[kPokeyChannels];
  Clocking clocking[kPokeyChannels];
  bool tied[2];             // channels 0 and 2 (1 and 3) go as a high-pass pair
  uint8_t highpass[2];      // the latches of channels 0 and 1
  uint32_t steady_level;    // what the channels that are neither stepped nor tones sound
  int quiet_count;
  int quiet[kPokeyChannels];
  int tone_count;
  Tone tones[kPokeyChannels];
};

// The samples a run finishes, laid out a block at a time: where each ends,
// and what the channels sound over it as changes of the level: a change
// counts fully from the next stretch on, and in its own stretch (`parts`,
// level x cycles) from where it falls to the stretch's end. The entry after
// the last finished sample is the block's stretch of the sample under way,
// and the one after that lies past every underflow the block takes.
constexpr int kBlockSamples = 256;
struct Block {
  int count;                          // samples the block finishes
  int64_t from;                       // the block's first cycle
  int64_t ends[kBlockSamples + 2];    // each stretch's end
  int64_t changes[kBlockSamples + 2]; // the level's change over each stretch
  int64_t parts[kBlockSamples + 2];   // level x cycles on top of the level the stretch begins with
  int64_t last_limit;                 // underflows before this cycle fall in the block
};

// Cycles the tone sounds from phase 0 to `phase`, which is below two waves.
inline int64_t sounding_from_wave_start(const Tone& t, int64_t phase) {
  const int64_t wave = 2 * t.period;
  return phase < wave ? std::min(phase, t.period) : t.period + std::min(phase - wave, t.period);
}

// Cycles at the tone's volume among its next `waves` whole waves and `rest`
// cycles (less than a wave), moving it on by as many.
inline int64_t sounding_cycles(Tone* t, int64_t waves, int64_t rest) {
  const int64_t end = t->phase + rest;
  const int64_t sounding =
      waves * t->period + sounding_from_wave_start(*t, end) - sounding_from_wave_start(*t, t->phase);
  t->phase = end >= 2 * t->period ? end - 2 * t->period : end;
  return sounding;
}

// The tone's level (volume x cycles) over each stretch of the block. A whole
// sample has one of two lengths, whose division by the tone's wave is at hand.
void sound_tone(Tone* t, Block* b) {
  int64_t start = b->from;
  const int64_t wave = 2 * t->period;
  for (int i = 0; i <= b->count; ++i) {
    const int64_t length = b->ends[i] - start;
    start = b->ends[i];
    const int64_t kind = length - short_length;
    const int64_t cycles = kind == 0 || kind == 1
                               ? sounding_cycles(t, t->sample_waves[kind], t->sample_rest[kind])
                               : sounding_cycles(t, length / wave, length % wave);
    b->parts[i] += static_cast<int64_t>(t->volume) * cycles;
  }
}

// Sets the channel going as a tone, at its place in its wave. Not when its
// next underflow is more than a period away (AUDF made smaller since the
// divider loaded): that channel is stepped to it instead.
bool start_tone(Run* run, int ch) {
  const int64_t until = pokey.next_underflow[ch] - pokey.cycle;
  const int64_t period = pokey.period[ch];
  if (until > period) return false;
  Tone* t = &run->tones[run->tone_count++];
  t->ch = ch;
  t->volume = pokey.audc[ch] & kAudcVolume;
  t->period = period;
  t->phase = pokey.flipflop[ch] ? period - until : 2 * period - until;
  const int64_t wave = 2 * period;
  for (int kind = 0; kind < 2; ++kind) {
    const int64_t length = short_length + kind;
    t->sample_waves[kind] = length / wave;
    t->sample_rest[kind] = length % wave;
  }
  return true;
}

// The flip-flop and the next underflow where the tone's phase has come to.
void end_tone(const Tone& t) {
  const bool high = t.phase < t.period;
  pokey.flipflop[t.ch] = high ? 1 : 0;
  pokey.next_underflow[t.ch] = pokey.cycle + (high ? t.period : 2 * t.period) - t.phase;
  place_divider(t.ch);
}

void start_stepper(Run* run, int ch) {
  Stepper& s = run->steppers[ch];
  run->stepped[ch] = true;
  s.next = pokey.next_underflow[ch];
  s.period = pokey.period[ch];
  s.divider = dividers[ch];
  s.flipflop = pokey.flipflop[ch];
  const uint8_t audc = pokey.audc[ch];
  s.volume = audc & kAudcVolume;
  s.steady = (audc & kAudcVolumeOnly) ? s.volume : 0;
  run->clocking[ch] = (audc & kAudcNoPoly5) == 0 ? Clocking::gated
                      : (audc & kAudcPureTone)   ? Clocking::toggle
                                                 : Clocking::noise;
}

void plan_run(Run* run) {
  run->steady_level = 0;
  run->quiet_count = run->tone_count = 0;
  run->tied[0] = high_pass_tied(0);
  run->tied[1] = high_pass_tied(1);
  run->highpass[0] = pokey.highpass[0];
  run->highpass[1] = pokey.highpass[1];
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    run->stepped[ch] = false;
    Pace pace = channel_pace(ch);
    if (pace == Pace::tone && start_tone(run, ch)) continue;
    if (pace == Pace::tone) pace = Pace::step;
    if (pace == Pace::step) {
      start_stepper(run, ch);
      continue;
    }
    if (pace == Pace::quiet) run->quiet[run->quiet_count++] = ch;
    run->steady_level += channel_level(ch);
  }
}

// One underflow: the flip-flop clocked through the distortion, then the
// places of the polys it reads moved on to the next underflow. A toggling
// channel reads none: its places are set again from its time when the run ends.
template <Clocking kClocking>
inline void clock_divider(Stepper* s) {
  Divider& d = s->divider;
  s->next += s->period;
  if constexpr (kClocking == Clocking::toggle) {
    s->flipflop ^= 1;
    return;
  }
  if (kClocking == Clocking::noise || !d.gated || poly5[d.poly5_at])
    s->flipflop = d.pure ? s->flipflop ^ 1 : d.noise[d.noise_at];
  if constexpr (kClocking == Clocking::gated) {
    uint32_t poly5_at = d.poly5_at + d.poly5_step;
    if (poly5_at >= kPoly5Length) poly5_at -= kPoly5Length;
    d.poly5_at = poly5_at;
  }
  uint32_t noise_at = d.noise_at + d.noise_step;
  if (noise_at >= d.noise_length) noise_at -= d.noise_length;
  d.noise_at = noise_at;
}

inline uint32_t stepper_level(const Stepper& s, uint8_t latch) {
  return (s.flipflop ^ latch) ? s.volume : s.steady;
}

// Underflows this many samples apart are far: the stretch that holds the
// next is found by a leap rather than by steps.
constexpr int64_t kFarSamples = 2;

// A level change at cycle `at`, into the stretch that holds it. The search
// goes on from the last change's stretch; for a channel whose underflows lie
// samples apart (`far`) it first leaps to about where the stretch is, from
// the samples' mean length, and steps from there when that is not past it.
inline void change_level(Block* b, int* stretch, bool far, int64_t at, int64_t change) {
  const int64_t* ends = b->ends;
  int i = *stretch;
  if (far) {
    const int guess = std::min(static_cast<int>(static_cast<double>(at - b->from) * samples_per_cycle) - 1, b->count);
    if (guess > i && ends[guess - 1] <= at) i = guess;
  }
  while (ends[i] <= at) ++i;
  *stretch = i;
  b->changes[i] += change;
  b->parts[i] += change * (ends[i] - at);
}

// A channel on its own through the block, its underflows in turn.
template <Clocking kClocking>
void sound_channel(Stepper* channel, Block* b) {
  const int64_t limit = b->last_limit;
  if (channel->next >= limit) return;
  Stepper s = *channel;
  const bool far = s.period > kFarSamples * static_cast<int64_t>(short_length + 1);
  int stretch = 0;
  int64_t level = stepper_level(s, 0);
  do {
    const int64_t at = s.next;
    clock_divider<kClocking>(&s);
    const int64_t now = stepper_level(s, 0);
    if (now != level) change_level(b, &stretch, far, at, now - level);
    level = now;
  } while (s.next < limit);
  *channel = s;
}

void sound_channel(Run* run, int ch, Block* b) {
  Stepper* s = &run->steppers[ch];
  switch (run->clocking[ch]) {
    case Clocking::toggle: sound_channel<Clocking::toggle>(s, b); break;
    case Clocking::noise: sound_channel<Clocking::noise>(s, b); break;
    case Clocking::gated: sound_channel<Clocking::gated>(s, b); break;
  }
}

// A high-pass pair through the block: channel 0 (1) sounds its flip-flop
// against the latch that each underflow of channel 2 (3) sets from it, after
// channel 0 (1) is clocked in the same cycle.
void sound_pair(Run* run, int low, Block* b) {
  Stepper lo = run->steppers[low];
  Stepper hi = run->steppers[low + 2];
  uint8_t latch = run->highpass[low];
  const int64_t limit = b->last_limit;
  int stretch = 0;
  int64_t level = stepper_level(lo, latch) + stepper_level(hi, 0);
  for (;;) {
    const int64_t at = std::min(lo.next, hi.next);
    if (at >= limit) break;
    if (lo.next == at) clock_divider<Clocking::gated>(&lo);
    if (hi.next == at) {
      clock_divider<Clocking::gated>(&hi);
      latch = lo.flipflop;
    }
    const int64_t now = stepper_level(lo, latch) + stepper_level(hi, 0);
    if (now != level) change_level(b, &stretch, false, at, now - level);
    level = now;
  }
  run->steppers[low] = lo;
  run->steppers[low + 2] = hi;
  run->highpass[low] = latch;
}

// What the run's channels but the tones sound now.
int64_t run_level(const Run& run) {
  int64_t level = run.steady_level;
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    if (!run.stepped[ch]) continue;
    const uint8_t latch = ch < 2 && run.tied[ch] ? run.highpass[ch] : 0;
    level += stepper_level(run.steppers[ch], latch);
  }
  return level;
}

// Hands the stepped channels back to the chip and brings the tones and the
// quiet channels to its time.
void end_run(const Run& run) {
  const int64_t now = pokey.cycle;
  pokey.highpass[0] = run.highpass[0];
  pokey.highpass[1] = run.highpass[1];
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    if (!run.stepped[ch]) continue;
    const Stepper& s = run.steppers[ch];
    pokey.next_underflow[ch] = s.next;
    pokey.flipflop[ch] = s.flipflop;
    place_divider(ch);
  }
  for (int i = 0; i < run.tone_count; ++i) end_tone(run.tones[i]);
  for (int i = 0; i < run.quiet_count; ++i) {
    const int ch = run.quiet[i];
    const int64_t first = pokey.next_underflow[ch];
    if (first <= now) skip_underflows(ch, (now - first) / pokey.period[ch] + 1);
  }
  update_level();
}

// The sample under way and the queue, held aside while a run goes through
// them: what PokeyState and the queue keep of them, but in the run's hands.
struct SampleRun {
  int64_t now;        // the chip's time
  uint64_t sum;       // level x cycles of the sample under way
  int64_t start;
  int64_t end;
  uint32_t phase;
  uint64_t index;
  uint32_t head;      // the queue's
  uint32_t count;
};

SampleRun open_samples() {
  return {pokey.cycle,      pokey.level_sum,    pokey.sample_start, pokey.sample_end,
          pokey.sample_phase, pokey.sample_index, queue.head,         queue.count};
}

void close_samples(const SampleRun& s) {
  pokey.cycle = s.now;
  pokey.level_sum = s.sum;
  pokey.sample_start = s.start;
  pokey.sample_end = s.end;
  pokey.sample_phase = s.phase;
  pokey.sample_index = s.index;
  queue.head = s.head;
  queue.count = s.count;
}

// The next samples that end by `cycle`, as many as a block holds; the end
// of each sample follows from the last without a division. Every sample that
// ends before `cycle` is finished, and one that ends at it; one after it with
// no cycles (more samples than cycles) waits for the next run. Returns
// whether the block reaches `cycle`.
bool lay_out_block(SampleRun* s, int64_t cycle, Block* b) {
  b->from = s->now;
  int64_t end = s->end;
  uint32_t phase = s->phase;
  const uint32_t rate_samples = pokey.rate_samples;
  int n = 0;
  // A sample ends here; the next one a sample's length on, the fraction of a
  // cycle carried.
  auto take_end = [&] {
    b->ends[n++] = end;
    end += short_length;
    phase += length_fraction;
    if (phase >= rate_samples) {
      phase -= rate_samples;
      ++end;
    }
  };
  while (n < kBlockSamples && end < cycle) take_end();
  bool through = n < kBlockSamples;
  if (through && end == cycle) take_end();
  s->end = end;
  s->phase = phase;
  through = through || b->ends[n - 1] == cycle;
  const int64_t last = through ? cycle : b->ends[n - 1];
  b->count = n;
  b->ends[n] = last;
  b->ends[n + 1] = last + 1;
  std::fill_n(b->changes, n + 2, 0);
  std::fill_n(b->parts, n + 2, 0);
  // At the run's end the underflows at its last cycle are taken: the chip
  // stands after them.
  b->last_limit = through ? cycle + 1 : last;
  return through;
}

// The average level over a sample's `length` cycles, in 8.8 fixed point.
// The sum is far below 2^63: as a signed number it converts without a fix-up
// for the top bit.
inline uint16_t sample_value(int64_t sum, double inverse) {
  return static_cast<uint16_t>(static_cast<double>(sum * kPokeyLevelOne) * inverse + 0.5);
}

// The block's samples, each the average of its level over its cycles, to the
// queue, from `level`, what the channels sound at the block's start; the
// stretch of the sample under way is carried on. The queue drops its oldest
// samples for the block's when it is full.
void finish_block(const Block& b, int64_t level, SampleRun* s) {
  const int count = b.count;
  const uint32_t tail = s->head + s->count;
  // The first sample began before the block, with what the sample under way
  // holds; every later one is a whole sample of one of the two lengths.
  int64_t sum = static_cast<int64_t>(s->sum) + level * (b.ends[0] - b.from) + b.parts[0];
  if (count > 0) {
    const int64_t length = b.ends[0] - s->start;
    const uint64_t over = static_cast<uint64_t>(length) - short_length;
    const double inverse = over == 0   ? inverse_short
                           : over == 1 ? inverse_long
                                       : 1.0 / static_cast<double>(length);
    queue.samples[tail % kPokeySampleQueue] = sample_value(sum, inverse);
    level += b.changes[0];
    const double inverses[2] = {inverse_short, inverse_long};
    for (int i = 1; i < count; ++i) {
      const int64_t length_i = b.ends[i] - b.ends[i - 1];
      queue.samples[(tail + static_cast<uint32_t>(i)) % kPokeySampleQueue] =
          sample_value(level * length_i + b.parts[i], inverses[length_i - short_length]);
      level += b.changes[i];
    }
    sum = level * (b.ends[count] - b.ends[count - 1]) + b.parts[count];
    s->start = b.ends[count - 1];
  }
  s->count += static_cast<uint32_t>(count);
  if (s->count > kPokeySampleQueue) {
    s->head = (s->head + s->count - kPokeySampleQueue) % kPokeySampleQueue;
    s->count = kPokeySampleQueue;
  }
  s->index += static_cast<uint64_t>(count);
  s->sum = static_cast<uint64_t>(sum);
  s->now = b.ends[count];
}

// The counter's register holds the poly's next outputs: bit k is the bit it
// shifts out k cycles from now, and the newest bit enters at the top. RANDOM
// shows the top eight bits, inverted: cleared in reset, it reads 0xFF, and
// from the first cycle after the release it reads otherwise.
uint8_t random_byte(int64_t cycle) {
  if (in_reset()) return 0xFF;
  const bool nine = (pokey.audctl & kCtlPoly9) != 0;
  const uint32_t length = nine ? kPoly9Length : kPoly17Length;
  const uint8_t* poly = nine ? poly9 : poly17;
  const uint32_t lowest = nine ? 1 : 9;  // register bit that RANDOM's bit 0 shows
  const uint32_t shifted = poly_index(cycle, length);
  uint8_t value = 0;
  for (uint32_t bit = 0; bit < 8; ++bit) {
    value = static_cast<uint8_t>(value | poly[(shifted + lowest + bit) % length] << bit);
  }
  return static_cast<uint8_t>(~value);
}

// Empties the queue and begins a sample at the chip's time. Samples are
// counted from cycle 0 of the machine, so that their number per frame stays
// the same whenever this happens.
void start_samples() {
  const int64_t cycle = pokey.cycle;
  pokey.level_sum = 0;
  queue.head = 0;
  queue.count = 0;
  pokey.sample_index = static_cast<uint64_t>(cycle) * pokey.rate_samples / pokey.rate_cycles;
  while (sample_boundary(pokey.sample_index + 1) <= cycle) ++pokey.sample_index;
  pokey.sample_start = cycle;
  pokey.sample_end = sample_boundary(pokey.sample_index + 1);
  pokey.sample_phase = static_cast<uint32_t>((pokey.sample_index + 1) * pokey.rate_cycles %
                                             pokey.rate_samples);
  set_inverses();
}

}  // namespace

void pokey_reset(int64_t cycle) {
  make_polys();
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    pokey.audf[ch] = 0;
    pokey.audc[ch] = 0;
    pokey.flipflop[ch] = 0;
    pokey.next_underflow[ch] = kPokeyNever;
    pokey.period[ch] = 0;
  }
  pokey.highpass[0] = pokey.highpass[1] = 0;
  pokey.audctl = 0;
  pokey.skctl = 0;
  pokey.cycle = cycle;
  pokey.poly_origin = cycle;
  pokey.base_origin = cycle;
  pokey.level = 0;
  pokey.level_sum = 0;
  place_dividers();
  start_samples();
}

void pokey_set_sample_rate(uint32_t samples, uint32_t cycles) {
  if (samples == 0 || cycles == 0) return;
  pokey.rate_samples = samples;
  pokey.rate_cycles = cycles;
  start_samples();
}

void pokey_run_to(int64_t cycle) {
  if (cycle <= pokey.cycle) return;
  Run run;
  plan_run(&run);
  SampleRun samples = open_samples();
  Block block;
  bool through = false;
  while (!through) {
    through = lay_out_block(&samples, cycle, &block);
    const int64_t level = run_level(run);
    for (int ch = 0; ch < kPokeyChannels; ++ch) {
      if (run.stepped[ch] && !run.tied[ch & 1]) sound_channel(&run, ch, &block);
    }
    for (int low = 0; low < 2; ++low) {
      if (run.tied[low]) sound_pair(&run, low, &block);
    }
    for (int i = 0; i < run.tone_count; ++i) sound_tone(&run.tones[i], &block);
    finish_block(block, level, &samples);
  }
  close_samples(samples);
  end_run(run);
}

void pokey_write(unsigned reg, uint8_t value, int64_t cycle) {
  pokey_run_to(cycle);
  const int64_t now = pokey.cycle;
  reg &= 0x0F;
  if (reg < kPokeyRegAUDCTL) {
    const int ch = static_cast<int>(reg >> 1);
    if ((reg & 1) == kPokeyRegAUDC1) {
      pokey.audc[ch] = value;
    } else {
      // The divider keeps counting; the new value is loaded at its next underflow.
      pokey.audf[ch] = value;
      for (int c = 0; c < kPokeyChannels; ++c) pokey.period[c] = channel_period(c);
    }
  } else if (reg == kPokeyRegAUDCTL) {
    int before[kPokeyChannels];
    for (int ch = 0; ch < kPokeyChannels; ++ch) before[ch] = clock_setup(ch);
    pokey.audctl = value;
    for (int ch = 0; ch < kPokeyChannels; ++ch) {
      if (clock_setup(ch) != before[ch]) {
        start_divider(ch, now);
      } else {
        pokey.period[ch] = channel_period(ch);
      }
    }
  } else if (reg == kPokeyRegSTIMER) {
    for (int ch = 0; ch < kPokeyChannels; ++ch) start_divider(ch, now);
  } else if (reg == kPokeyRegSKCTL) {
    const bool was_reset = in_reset();
    pokey.skctl = value;
    if (was_reset && !in_reset()) {
      pokey.poly_origin = now;
      pokey.base_origin = now;
    }
    if (was_reset != in_reset()) {
      for (int ch = 0; ch < kPokeyChannels; ++ch) start_divider(ch, now);
    }
  }
  update_level();
  place_dividers();
}

uint8_t pokey_read(unsigned reg, int64_t cycle) {
  pokey_run_to(cycle);
  if ((reg & 0x0F) == kPokeyRegRANDOM) return random_byte(pokey.cycle);
  return kUnconnected;
}

unsigned pokey_take_samples(uint16_t* out, unsigned n) {
  const unsigned count = std::min<unsigned>(n, queue.count);
  // The samples run to the ring's end and go on at its start.
  const unsigned to_ring_end = std::min(count, kPokeySampleQueue - queue.head);
  std::copy_n(queue.samples + queue.head, to_ring_end, out);
  std::copy_n(queue.samples, count - to_ring_end, out + to_ring_end);
  queue.head = (queue.head + count) % kPokeySampleQueue;
  queue.count -= count;
  return count;
}

unsigned pokey_samples_waiting() { return queue.count; }

void pokey_keep_newest(unsigned n) {
  if (queue.count <= n) return;
  queue.head = (queue.head + queue.count - n) % kPokeySampleQueue;
  queue.count = n;
}

uint8_t pokey_poly4_bit(uint32_t index) { make_polys(); return poly4[index % kPoly4Length]; }
uint8_t pokey_poly5_bit(uint32_t index) { make_polys(); return poly5[index % kPoly5Length]; }
uint8_t pokey_poly9_bit(uint32_t index) { make_polys(); return poly9[index % kPoly9Length]; }
uint8_t pokey_poly17_bit(uint32_t index) { make_polys(); return poly17[index % kPoly17Length]; }

namespace {

// The longest a divider can take between underflows: a joined pair at
// 0xFFFF on the 15 kHz clock.
constexpr int64_t kLongestPeriod = 65536 * kBaseDivider15k;
constexpr uint32_t kLoudestSample = 4 * 15 * kPokeyLevelOne;

// What the chip can have come to from power-on by register writes and time:
// the loaded registers decide the periods and the level, the dividers
// underflow after the chip's time and no later than a period on, and the
// sample under way holds the chip's time.
bool chip_state_possible() {
  const int64_t now = pokey.cycle;
  if (now < 0 || pokey.poly_origin < 0 || pokey.poly_origin > now || pokey.base_origin < 0 ||
      pokey.base_origin > now)
    return false;
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    const int64_t period = pokey.period[ch];
    const int64_t next = pokey.next_underflow[ch];
    if (period != 0 && period != channel_period(ch)) return false;
    if (next != kPokeyNever && (period == 0 || in_reset() || next <= now || next - now > kLongestPeriod))
      return false;
    if (pokey.flipflop[ch] > 1) return false;
  }
  if (pokey.highpass[0] > 1 || pokey.highpass[1] > 1) return false;
  const uint32_t level = pokey.level;
  update_level();
  if (pokey.level != level) return false;
  return pokey.sample_start >= 0 && pokey.sample_start <= now &&
         pokey.level_sum <= static_cast<uint64_t>(now - pokey.sample_start) * 60;
}

// The sample under way as the rate it was saved at counts them: a sample
// index, its end and the carried fraction agree, and it holds the chip's time.
bool sample_place_possible() {
  if (pokey.sample_index >= UINT64_MAX / pokey.rate_cycles - 1) return false;
  const uint64_t end_units = (pokey.sample_index + 1) * pokey.rate_cycles;
  return pokey.sample_end == sample_boundary(pokey.sample_index + 1) &&
         pokey.sample_phase == end_units % pokey.rate_samples && pokey.sample_end > pokey.cycle &&
         sample_boundary(pokey.sample_index) <= pokey.sample_start;
}

}  // namespace

void pokey_state(StateIo* io) {
  if (!state_section(io, "POKY")) return;
  const bool loading = state_loading(io);
  // Whether the chip is fitted and the output rate belong to the cartridge
  // and the sound set-up of this run, not to the file: they are written and
  // read past on load.
  bool fitted = pokey.fitted;
  const uint32_t rate_samples = pokey.rate_samples;
  const uint32_t rate_cycles = pokey.rate_cycles;
  state_field(io, &fitted);
  state_field(io, &pokey.audf);
  state_field(io, &pokey.audc);
  state_field(io, &pokey.audctl);
  state_field(io, &pokey.skctl);
  state_field(io, &pokey.cycle);
  state_field(io, &pokey.poly_origin);
  state_field(io, &pokey.base_origin);
  state_field(io, &pokey.next_underflow);
  state_field(io, &pokey.period);
  state_field(io, &pokey.flipflop);
  state_field(io, &pokey.highpass);
  state_field(io, &pokey.level);
  state_field(io, &pokey.level_sum);
  state_field(io, &pokey.sample_start);
  state_field(io, &pokey.sample_end);
  state_field(io, &pokey.sample_index);
  state_field(io, &pokey.rate_samples);
  state_field(io, &pokey.rate_cycles);
  state_field(io, &pokey.sample_phase);
  // The sound output takes a block at a time and lets older samples go: a
  // state keeps the newest few frames' worth of them.
  uint32_t kept = std::min(queue.count, kPokeyStateSamples);
  state_field(io, &kept);
  const bool same_rate = pokey.rate_samples == rate_samples && pokey.rate_cycles == rate_cycles;
  if (loading) {
    // The sample place is checked when it was counted at this run's rate;
    // counted at another, it is started again below.
    const bool place_possible = !same_rate || sample_place_possible();
    pokey.rate_samples = rate_samples;
    pokey.rate_cycles = rate_cycles;
    if (fitted != pokey.fitted || kept > kPokeyStateSamples || !place_possible ||
        !chip_state_possible())
      state_io_reject(io);
    kept = std::min(kept, kPokeyStateSamples);
  }
  const uint32_t first = loading ? 0 : (queue.head + queue.count - kept) % kPokeySampleQueue;
  if (loading) {
    queue.head = 0;
    queue.count = kept;
  }
  // The samples kept run to the ring's end and go on at its start.
  const uint32_t to_ring_end = std::min(kept, kPokeySampleQueue - first);
  state_field_u16s(io, queue.samples + first, to_ring_end);
  state_field_u16s(io, queue.samples, kept - to_ring_end);
  if (loading && std::any_of(queue.samples, queue.samples + kept,
                             [](uint16_t sample) { return sample > kLoudestSample; }))
    state_io_reject(io);
  state_section_end(io);
  if (!loading) return;
  // Samples counted at another rate start again at this run's, as a change
  // of rate does.
  if (!same_rate) start_samples();
  set_inverses();
  place_dividers();
}
