// The TIA's two sound channels. TIA_w passes every TIA register write to
// Update_tia_sound, which records AUDC/AUDF/AUDV at once; the audio output asks
// Tia_process for a block of samples when its stream needs one, and the
// generator's ticks for that block run then. One tick, one sample at the rate
// the machine uses (31,400 Hz); a sample is the sum of both channel levels,
// 0-120.
#pragma once

#include <cstdint>

struct StateWriter;
struct StateReader;

extern uint8_t AUDC[2];        // control value 0-15
extern uint8_t AUDF[2];        // frequency value 0-31
extern uint8_t AUDV[2];        // volume 0-60 in steps of 4
extern uint8_t Outvol[2];      // present output level of each channel
extern uint8_t Div_n_cnt[2];   // divide-by-N counter; 0 = stopped
extern uint8_t Div_n_max[2];   // the counter's reload value N
extern uint8_t P4[2];          // position in Bit4
extern uint8_t P5[2];          // position in Bit5 and Div31
extern uint32_t P9[2];         // position in Bit9
extern uint32_t Samp_n_max;    // ticks per sample, 24.8 fixed point
extern uint32_t Samp_n_cnt;    // sample-rate counter, 24.8 fixed point
extern const uint8_t Bit5[31];
extern uint8_t Bit9[511];

void Tia_sound_init(unsigned int sample_freq, unsigned int playback_freq);
void Update_tia_sound(unsigned int addr, uint8_t val);
void Tia_process(uint8_t* buffer, unsigned int n);

// Both channels' registers, counters and positions, the sample-rate counter
// and the noise table, as section "TIA " of a machine state.
void tia_save_state(StateWriter* w);
void tia_load_state(StateReader* r);
