#include "tia/tiasound.h"

#include <cstdlib>

#include "state/state_io.h"

uint8_t AUDC[2], AUDF[2], AUDV[2], Outvol[2], Div_n_cnt[2], Div_n_max[2], P4[2], P5[2];
uint32_t P9[2];
uint32_t Samp_n_max, Samp_n_cnt;

// The TIA's polynomial counters, unrolled from position 0. Div31 is the
// divide-by-31 gate: two clocks in 31, split 13:18.
static const uint8_t Bit4[15] = {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
const uint8_t Bit5[31] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0,
                          1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1};
static const uint8_t Div31[31] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
uint8_t Bit9[511];

constexpr unsigned kRegAUDC0 = 0x15;
constexpr unsigned kRegAUDC1 = 0x16;
constexpr unsigned kRegAUDF1 = 0x18;
constexpr unsigned kRegAUDV1 = 0x1A;

constexpr uint8_t kBit4Length = 15;
constexpr uint8_t kBit5Length = 31;
constexpr uint32_t kBit9Length = 511;
constexpr uint32_t kOneTick = 256;  // one tick in the 24.8 sample-rate counter

// Control bits: 0x02 gates the clock (0x01 picks Bit5 over Div31), 0x04 makes
// a pure tone, 0x08 picks a 5- or 9-bit pattern; 0x0C together divide by 3.
constexpr uint8_t kCtrlGate = 0x02;
constexpr uint8_t kCtrlGateBit5 = 0x01;
constexpr uint8_t kCtrlPureTone = 0x04;
constexpr uint8_t kCtrlPattern5 = 0x08;
constexpr uint8_t kCtrlDivideBy3 = 0x0C;
constexpr uint8_t kCtrlPoly9 = 8;

void Tia_sound_init(unsigned int sample_freq, unsigned int playback_freq) {
  for (uint32_t i = 0; i < kBit9Length; ++i) Bit9[i] = static_cast<uint8_t>(std::rand() & 1);
  Samp_n_max = static_cast<uint32_t>((sample_freq * 256u) / playback_freq);
  // One tick's worth up front, so that the very first tick already yields a
  // sample instead of the counter wrapping below zero.
  Samp_n_cnt = kOneTick;
  for (int chan = 0; chan < 2; ++chan) {
    Outvol[chan] = 0;
    Div_n_cnt[chan] = 0;
    Div_n_max[chan] = 0;
    AUDC[chan] = 0;
    AUDF[chan] = 0;
    AUDV[chan] = 0;
    P4[chan] = 0;
    P5[chan] = 0;
    P9[chan] = 0;
  }
}

void Update_tia_sound(unsigned int addr, uint8_t val) {
  if (addr < kRegAUDC0 || addr > kRegAUDV1) return;
  // The six registers come in pairs, channel 0 then channel 1.
  const int chan = static_cast<int>((addr - kRegAUDC0) & 1);
  if (addr <= kRegAUDC1) {
    AUDC[chan] = val & 0x0F;
  } else if (addr <= kRegAUDF1) {
    AUDF[chan] = val & 0x1F;
  } else {
    AUDV[chan] = static_cast<uint8_t>((val & 0x0F) << 2);
  }

  uint8_t new_val;
  if (AUDC[chan] == 0) {
    new_val = 0;
    Outvol[chan] = AUDV[chan];  // control 0 holds the volume as a steady level
  } else {
    new_val = static_cast<uint8_t>(AUDF[chan] + 1);
    if ((AUDC[chan] & kCtrlDivideBy3) == kCtrlDivideBy3) new_val = static_cast<uint8_t>(new_val * 3);
  }
  if (new_val == Div_n_max[chan]) return;
  Div_n_max[chan] = new_val;
  // A running count finishes its period before the new divider is loaded.
  if (Div_n_cnt[chan] == 0 || new_val == 0) Div_n_cnt[chan] = new_val;
}

// One divider run-out of a channel: the clock gate, then the new level.
static inline void tia_channel_clock(uint8_t audc, uint8_t audv, uint8_t& outvol, uint8_t& p5,
                                     uint8_t& p4, uint32_t& p9) {
  if (++p5 == kBit5Length) p5 = 0;
  if (audc & kCtrlGate) {
    const uint8_t* gate = (audc & kCtrlGateBit5) ? Bit5 : Div31;
    if (!gate[p5]) return;
  }
  if (audc & kCtrlPureTone) {
    outvol = outvol ? 0 : audv;
  } else if (audc == kCtrlPoly9) {
    if (++p9 == kBit9Length) p9 = 0;
    outvol = Bit9[p9] ? audv : 0;
  } else if (audc & kCtrlPattern5) {
    outvol = Bit5[p5] ? audv : 0;
  } else {
    if (++p4 == kBit4Length) p4 = 0;
    outvol = Bit4[p4] ? audv : 0;
  }
}

static inline void tia_channel_tick(uint8_t& div_cnt, uint8_t div_max, uint8_t audc, uint8_t audv,
                                    uint8_t& outvol, uint8_t& p5, uint8_t& p4, uint32_t& p9) {
  if (div_cnt > 1) {
    --div_cnt;
  } else if (div_cnt == 1) {
    div_cnt = div_max;
    tia_channel_clock(audc, audv, outvol, p5, p4, p9);
  }
}

void Tia_process(uint8_t* buffer, unsigned int n) {
  // The hot state lives in locals for the whole block and goes back at its end.
  const uint8_t audc0 = AUDC[0], audc1 = AUDC[1];
  const uint8_t audv0 = AUDV[0], audv1 = AUDV[1];
  const uint8_t div_max0 = Div_n_max[0], div_max1 = Div_n_max[1];
  uint8_t outvol0 = Outvol[0], outvol1 = Outvol[1];
  uint8_t div_cnt0 = Div_n_cnt[0], div_cnt1 = Div_n_cnt[1];
  uint8_t p5_0 = P5[0], p5_1 = P5[1];
  uint8_t p4_0 = P4[0], p4_1 = P4[1];
  uint32_t p9_0 = P9[0], p9_1 = P9[1];
  uint32_t samp_cnt = Samp_n_cnt;
  const uint32_t samp_max = Samp_n_max;

  while (n > 0) {
    tia_channel_tick(div_cnt0, div_max0, audc0, audv0, outvol0, p5_0, p4_0, p9_0);
    tia_channel_tick(div_cnt1, div_max1, audc1, audv1, outvol1, p5_1, p4_1, p9_1);
    samp_cnt -= kOneTick;
    if (samp_cnt < kOneTick) {
      samp_cnt += samp_max;
      *buffer++ = static_cast<uint8_t>(outvol0 + outvol1);
      --n;
    }
  }

  Outvol[0] = outvol0;
  Outvol[1] = outvol1;
  Div_n_cnt[0] = div_cnt0;
  Div_n_cnt[1] = div_cnt1;
  P5[0] = p5_0;
  P5[1] = p5_1;
  P4[0] = p4_0;
  P4[1] = p4_1;
  P9[0] = p9_0;
  P9[1] = p9_1;
  Samp_n_cnt = samp_cnt;
}

void tia_save_state(StateWriter* w) {
  state_begin_section(w, "TIA ");
  for (int chan = 0; chan < 2; ++chan) {
    state_put_u8(w, AUDC[chan]);
    state_put_u8(w, AUDF[chan]);
    state_put_u8(w, AUDV[chan]);
    state_put_u8(w, Outvol[chan]);
    state_put_u8(w, Div_n_cnt[chan]);
    state_put_u8(w, Div_n_max[chan]);
    state_put_u8(w, P4[chan]);
    state_put_u8(w, P5[chan]);
    state_put_u32(w, P9[chan]);
  }
  state_put_u32(w, Samp_n_max);
  state_put_u32(w, Samp_n_cnt);
  state_put_bytes(w, Bit9, sizeof Bit9);
  state_end_section(w);
}

void tia_load_state(StateReader* r) {
  if (!state_open_section(r, "TIA ")) return;
  for (int chan = 0; chan < 2; ++chan) {
    AUDC[chan] = state_get_u8(r);
    AUDF[chan] = state_get_u8(r);
    AUDV[chan] = state_get_u8(r);
    Outvol[chan] = state_get_u8(r);
    Div_n_cnt[chan] = state_get_u8(r);
    Div_n_max[chan] = state_get_u8(r);
    P4[chan] = state_get_u8(r);
    P5[chan] = state_get_u8(r);
    P9[chan] = state_get_u32(r);
    // The positions index the pattern tables.
    if (P4[chan] >= kBit4Length || P5[chan] >= kBit5Length || P9[chan] >= kBit9Length)
      state_reject(r);
  }
  Samp_n_max = state_get_u32(r);
  Samp_n_cnt = state_get_u32(r);
  state_get_bytes(r, Bit9, sizeof Bit9);
  state_close_section(r);
}
