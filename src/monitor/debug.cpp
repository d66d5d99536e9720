// Placeholder: the real monitor replaces this file.
#include "monitor/debug.h"

uint16_t run_to;

int debugger() { return 1; }
uint16_t draw_asm(uint16_t address) { return address; }
void dis_all() {}
uint16_t display_mem(uint16_t address) { return address; }
void show_maria_registers() {}
void show_dll() {}
