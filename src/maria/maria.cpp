// Placeholder: the real MARIA replaces this file.
#include "maria/maria.h"

int maria_backcolor;
int maria_palette[8][4];
unsigned int maria_charbase;
int maria_dmaon;
int maria_dmaon_pending;
int maria_scanline;
unsigned int maria_dll;
unsigned int maria_dl;
int maria_offset;
int maria_holey;
int maria_dli;
int maria_write_mode;

void MARIA_w(uint32_t, uint8_t, MemoryWriteByte*) {}
uint8_t MARIA_r(uint32_t, MemoryReadByte*) { return 0; }
void init_MARIA() {}
void a7800_interrupt() { ++maria_scanline; }
void maria_draw_scanline() {}
