#include "tia/tia.h"

#include <cstdlib>

#include "state/state_io.h"

// The sound generator; tia.cpp holds the input side.

namespace {

// The TIA's polynomial counters, unrolled from position 0. kDiv31 is the
// divide-by-31 gate: two clocks in 31, split 13:18. The 9-bit pattern is
// tia.poly9, drawn at random.
constexpr uint8_t kPoly4Length = 15;
constexpr uint8_t kPoly5Length = 31;
constexpr uint8_t kPoly4[kPoly4Length] = {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
constexpr uint8_t kPoly5[kPoly5Length] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0,
                                          1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1};
constexpr uint8_t kDiv31[kPoly5Length] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr unsigned kRegAUDC0 = 0x15;
constexpr unsigned kRegAUDC1 = 0x16;
constexpr unsigned kRegAUDF1 = 0x18;
constexpr unsigned kRegAUDV1 = 0x1A;

constexpr uint32_t kOneTick = 256;  // one tick in the 24.8 sample-rate counter

// Control bits: 0x02 gates the clock (0x01 picks the 5-bit pattern over the
// divide-by-31 gate), 0x04 makes a pure tone, 0x08 picks a 5- or 9-bit
// pattern; 0x0C together divide by 3.
constexpr uint8_t kCtrlGate = 0x02;
constexpr uint8_t kCtrlGatePoly5 = 0x01;
constexpr uint8_t kCtrlPureTone = 0x04;
constexpr uint8_t kCtrlPattern5 = 0x08;
constexpr uint8_t kCtrlDivideBy3 = 0x0C;
constexpr uint8_t kCtrlPoly9 = 8;

// One divider run-out of a channel: the clock gate, then the new level.
inline void channel_clock(uint8_t audc, uint8_t audv, uint8_t& outvol, uint8_t& p5, uint8_t& p4,
                          uint32_t& p9) {
  if (++p5 == kPoly5Length) p5 = 0;
  if (audc & kCtrlGate) {
    const uint8_t* gate = (audc & kCtrlGatePoly5) ? kPoly5 : kDiv31;
    if (!gate[p5]) return;
  }
  if (audc & kCtrlPureTone) {
    outvol = outvol ? 0 : audv;
  } else if (audc == kCtrlPoly9) {
    if (++p9 == kTiaPoly9Length) p9 = 0;
    outvol = tia.poly9[p9] ? audv : 0;
  } else if (audc & kCtrlPattern5) {
    outvol = kPoly5[p5] ? audv : 0;
  } else {
    if (++p4 == kPoly4Length) p4 = 0;
    outvol = kPoly4[p4] ? audv : 0;
  }
}

inline void channel_tick(uint8_t& div_cnt, uint8_t div_max, uint8_t audc, uint8_t audv,
                         uint8_t& outvol, uint8_t& p5, uint8_t& p4, uint32_t& p9) {
  if (div_cnt > 1) {
    --div_cnt;
  } else if (div_cnt == 1) {
    div_cnt = div_max;
    channel_clock(audc, audv, outvol, p5, p4, p9);
  }
}

// The dividers' reload value as tia_sound_write sets it from the registers.
uint8_t divider_for(uint8_t audc, uint8_t audf) {
  if (audc == 0) return 0;
  const uint8_t n = static_cast<uint8_t>(audf + 1);
  return (audc & kCtrlDivideBy3) == kCtrlDivideBy3 ? static_cast<uint8_t>(n * 3) : n;
}

// What the registers can hold and the generator can come to: positions inside
// their patterns, a divider that matches its registers (a running count may
// still be finishing a longer period), levels that are a volume, and a noise
// pattern of bits.
bool channels_possible() {
  constexpr uint8_t kLongestDivider = 32 * 3;
  for (int chan = 0; chan < 2; ++chan) {
    if (tia.audc[chan] > 0x0F || tia.audf[chan] > 0x1F || tia.audv[chan] > 60 ||
        tia.audv[chan] % 4 != 0 || tia.outvol[chan] > 60 || tia.outvol[chan] % 4 != 0)
      return false;
    if (tia.div_max[chan] != divider_for(tia.audc[chan], tia.audf[chan]) ||
        tia.div_count[chan] > kLongestDivider || (tia.div_count[chan] == 0) != (tia.div_max[chan] == 0))
      return false;
    if (tia.poly4_pos[chan] >= kPoly4Length || tia.poly5_pos[chan] >= kPoly5Length ||
        tia.poly9_pos[chan] >= kTiaPoly9Length)
      return false;
  }
  for (uint8_t bit : tia.poly9)
    if (bit > 1) return false;
  return true;
}

// Between blocks the sample-rate counter holds at least a tick and less than
// a tick more than a sample's worth; unset (no sound in this run), it is
// never used.
bool sample_count_possible(uint32_t count, uint32_t ticks) {
  return ticks == 0 || (count >= kOneTick && count - kOneTick < ticks);
}

}  // namespace

void tia_sound_init(unsigned sample_freq, unsigned playback_freq) {
  for (uint8_t& bit : tia.poly9) bit = static_cast<uint8_t>(std::rand() & 1);
  tia.sample_ticks = static_cast<uint32_t>((sample_freq * 256u) / playback_freq);
  // One tick's worth up front, so that the very first tick already yields a
  // sample instead of the counter wrapping below zero.
  tia.sample_count = kOneTick;
  for (int chan = 0; chan < 2; ++chan) {
    tia.outvol[chan] = 0;
    tia.div_count[chan] = 0;
    tia.div_max[chan] = 0;
    tia.audc[chan] = 0;
    tia.audf[chan] = 0;
    tia.audv[chan] = 0;
    tia.poly4_pos[chan] = 0;
    tia.poly5_pos[chan] = 0;
    tia.poly9_pos[chan] = 0;
  }
}

void tia_sound_write(unsigned reg, uint8_t value) {
  if (reg < kRegAUDC0 || reg > kRegAUDV1) return;
  // The six registers come in pairs, channel 0 then channel 1.
  const int chan = static_cast<int>((reg - kRegAUDC0) & 1);
  if (reg <= kRegAUDC1) {
    tia.audc[chan] = value & 0x0F;
  } else if (reg <= kRegAUDF1) {
    tia.audf[chan] = value & 0x1F;
  } else {
    tia.audv[chan] = static_cast<uint8_t>((value & 0x0F) << 2);
  }

  uint8_t new_max;
  if (tia.audc[chan] == 0) {
    new_max = 0;
    tia.outvol[chan] = tia.audv[chan];  // control 0 holds the volume as a steady level
  } else {
    new_max = static_cast<uint8_t>(tia.audf[chan] + 1);
    if ((tia.audc[chan] & kCtrlDivideBy3) == kCtrlDivideBy3)
      new_max = static_cast<uint8_t>(new_max * 3);
  }
  if (new_max == tia.div_max[chan]) return;
  tia.div_max[chan] = new_max;
  // A running count finishes its period before the new divider is loaded.
  if (tia.div_count[chan] == 0 || new_max == 0) tia.div_count[chan] = new_max;
}

void tia_sound_process(uint8_t* buffer, unsigned n) {
  // The hot state lives in locals for the whole block and goes back at its end.
  const uint8_t audc0 = tia.audc[0], audc1 = tia.audc[1];
  const uint8_t audv0 = tia.audv[0], audv1 = tia.audv[1];
  const uint8_t div_max0 = tia.div_max[0], div_max1 = tia.div_max[1];
  uint8_t outvol0 = tia.outvol[0], outvol1 = tia.outvol[1];
  uint8_t div_cnt0 = tia.div_count[0], div_cnt1 = tia.div_count[1];
  uint8_t p5_0 = tia.poly5_pos[0], p5_1 = tia.poly5_pos[1];
  uint8_t p4_0 = tia.poly4_pos[0], p4_1 = tia.poly4_pos[1];
  uint32_t p9_0 = tia.poly9_pos[0], p9_1 = tia.poly9_pos[1];
  uint32_t samp_cnt = tia.sample_count;
  const uint32_t samp_max = tia.sample_ticks;

  while (n > 0) {
    channel_tick(div_cnt0, div_max0, audc0, audv0, outvol0, p5_0, p4_0, p9_0);
    channel_tick(div_cnt1, div_max1, audc1, audv1, outvol1, p5_1, p4_1, p9_1);
    samp_cnt -= kOneTick;
    if (samp_cnt < kOneTick) {
      samp_cnt += samp_max;
      *buffer++ = static_cast<uint8_t>(outvol0 + outvol1);
      --n;
    }
  }

  tia.outvol[0] = outvol0;
  tia.outvol[1] = outvol1;
  tia.div_count[0] = div_cnt0;
  tia.div_count[1] = div_cnt1;
  tia.poly5_pos[0] = p5_0;
  tia.poly5_pos[1] = p5_1;
  tia.poly4_pos[0] = p4_0;
  tia.poly4_pos[1] = p4_1;
  tia.poly9_pos[0] = p9_0;
  tia.poly9_pos[1] = p9_1;
  tia.sample_count = samp_cnt;
}

void tia_state(StateIo* io) {
  if (!state_section(io, "TIA ")) return;
  for (int chan = 0; chan < 2; ++chan) {
    state_field(io, &tia.audc[chan]);
    state_field(io, &tia.audf[chan]);
    state_field(io, &tia.audv[chan]);
    state_field(io, &tia.outvol[chan]);
    state_field(io, &tia.div_count[chan]);
    state_field(io, &tia.div_max[chan]);
    state_field(io, &tia.poly4_pos[chan]);
    state_field(io, &tia.poly5_pos[chan]);
    state_field(io, &tia.poly9_pos[chan]);
  }
  // Ticks per sample follow from this run's sound set-up (none without
  // sound): the file's figure is read past. A count kept at another rate
  // starts a sample afresh.
  uint32_t ticks = tia.sample_ticks;
  state_field(io, &ticks);
  state_field(io, &tia.sample_count);
  state_field(io, &tia.poly9);
  if (state_loading(io)) {
    const bool same_rate = ticks == tia.sample_ticks;
    if (!channels_possible() || (same_rate && !sample_count_possible(tia.sample_count, ticks)))
      state_io_reject(io);
    if (!same_rate) tia.sample_count = kOneTick;
  }
  state_section_end(io);
}
