// The monitor: a line-oriented debugger for the emulated 6502, run on the
// terminal while the emulation is paused. It reads the machine through
// debug_read/debug_write and the CPU context, never through the host.
#pragma once

#include <cstdint>

extern uint16_t run_to;   // the address given to "r"

// Returns 1 for "quit" (or the end of input), 0 after "r addr" has set the
// breakpoint and called exit_debug.
int debugger();

uint16_t draw_asm(uint16_t address);
void dis_all();
uint16_t display_mem(uint16_t address);
void show_maria_registers();
void show_dll();
