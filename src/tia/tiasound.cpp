// Placeholder: the real sound generator replaces this file.
#include "tia/tiasound.h"

#include <cstring>

uint8_t AUDC[2], AUDF[2], AUDV[2], Outvol[2], Div_n_cnt[2], Div_n_max[2], P4[2], P5[2];
uint32_t P9[2];
uint32_t Samp_n_max, Samp_n_cnt;
const uint8_t Bit4[15] = {};
const uint8_t Bit5[31] = {};
const uint8_t Div31[31] = {};
uint8_t Bit9[511];

void Tia_sound_init(unsigned int, unsigned int) {}
void Update_tia_sound(unsigned int, uint8_t) {}
void Tia_process(uint8_t* buffer, unsigned int n) { std::memset(buffer, 0, n); }
