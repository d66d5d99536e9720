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
// negative; as an unsigned number its remainder by a constant length takes a
// multiplication and no sign fix-up.
uint32_t poly_index(int64_t cycle, uint32_t length) {
  return static_cast<uint32_t>(static_cast<uint64_t>(cycle - pokey.poly_origin) % length);
}

void clock_flipflop(int ch, int64_t cycle) {
  const uint8_t audc = pokey.audc[ch];
  if (!(audc & kAudcNoPoly5) && !poly5[poly_index(cycle, kPoly5Length)]) return;
  if (audc & kAudcPureTone) {
    pokey.flipflop[ch] ^= 1;
  } else if (audc & kAudcPoly4) {
    pokey.flipflop[ch] = poly4[poly_index(cycle, kPoly4Length)];
  } else if (pokey.audctl & kCtlPoly9) {
    pokey.flipflop[ch] = poly9[poly_index(cycle, kPoly9Length)];
  } else {
    pokey.flipflop[ch] = poly17[poly_index(cycle, kPoly17Length)];
  }
}

unsigned channel_level(int ch) {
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
// (in 1/rate_samples) that carries, and 1 / length of each: computed once
// per rate.
double inverse_short = 0;
double inverse_long = 0;
uint32_t short_length = 0;
uint32_t length_fraction = 0;

void set_inverses() {
  short_length = pokey.rate_cycles / pokey.rate_samples;
  length_fraction = pokey.rate_cycles % pokey.rate_samples;
  inverse_short = short_length > 0 ? 1.0 / short_length : 0;
  inverse_long = 1.0 / (short_length + 1);
}

// The end of the next sample follows from the last one without a division.
void next_sample_end() {
  pokey.sample_end += short_length;
  pokey.sample_phase += length_fraction;
  if (pokey.sample_phase >= pokey.rate_samples) {
    pokey.sample_phase -= pokey.rate_samples;
    ++pokey.sample_end;
  }
}

void queue_sample(uint16_t value) {
  if (queue.count == kPokeySampleQueue) {
    queue.head = (queue.head + 1) % kPokeySampleQueue;
    --queue.count;
  }
  queue.samples[(queue.head + queue.count) % kPokeySampleQueue] = value;
  ++queue.count;
}

void finish_sample() {
  const uint64_t length = static_cast<uint64_t>(pokey.sample_end - pokey.sample_start);
  const double inverse = length == short_length       ? inverse_short
                         : length == short_length + 1u ? inverse_long
                                                       : 1.0 / static_cast<double>(length);
  queue_sample(static_cast<uint16_t>(
      static_cast<double>(pokey.level_sum * kPokeyLevelOne) * inverse + 0.5));
  pokey.level_sum = 0;
  ++pokey.sample_index;
  pokey.sample_start = pokey.sample_end;
  next_sample_end();
}

// The earliest of the four next underflows, kept so that the run between
// events looks at one number.
int64_t earliest_underflow = kPokeyNever;

void find_earliest_underflow() {
  earliest_underflow = kPokeyNever;
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    earliest_underflow = std::min(earliest_underflow, pokey.next_underflow[ch]);
  }
}

void underflows_at(int64_t cycle) {
  for (int ch = 0; ch < kPokeyChannels; ++ch) {
    if (pokey.next_underflow[ch] != cycle) continue;
    pokey.next_underflow[ch] = cycle + pokey.period[ch];
    clock_flipflop(ch, cycle);
    if (ch == 2 && (pokey.audctl & kCtlHighPass0)) pokey.highpass[0] = pokey.flipflop[0];
    if (ch == 3 && (pokey.audctl & kCtlHighPass1)) pokey.highpass[1] = pokey.flipflop[1];
  }
  update_level();
  find_earliest_underflow();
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
  earliest_underflow = kPokeyNever;
  pokey.audctl = 0;
  pokey.skctl = 0;
  pokey.cycle = cycle;
  pokey.poly_origin = cycle;
  pokey.base_origin = cycle;
  pokey.level = 0;
  pokey.level_sum = 0;
  start_samples();
}

void pokey_set_sample_rate(uint32_t samples, uint32_t cycles) {
  if (samples == 0 || cycles == 0) return;
  pokey.rate_samples = samples;
  pokey.rate_cycles = cycles;
  start_samples();
}

void pokey_run_to(int64_t cycle) {
  while (pokey.cycle < cycle) {
    const int64_t next = std::min({cycle, pokey.sample_end, earliest_underflow});
    pokey.level_sum += static_cast<uint64_t>(pokey.level) * static_cast<uint64_t>(next - pokey.cycle);
    pokey.cycle = next;
    if (next == pokey.sample_end) finish_sample();
    if (next == earliest_underflow) underflows_at(next);
  }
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
  find_earliest_underflow();
}

uint8_t pokey_read(unsigned reg, int64_t cycle) {
  pokey_run_to(cycle);
  if ((reg & 0x0F) == kPokeyRegRANDOM) return random_byte(pokey.cycle);
  return kUnconnected;
}

unsigned pokey_take_samples(uint16_t* out, unsigned n) {
  const unsigned count = std::min<unsigned>(n, queue.count);
  for (unsigned i = 0; i < count; ++i) {
    out[i] = queue.samples[queue.head];
    queue.head = (queue.head + 1) % kPokeySampleQueue;
  }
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
  find_earliest_underflow();
}
