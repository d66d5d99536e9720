// The console's storage and timing: the address-space image, the two copies of
// the top page for the BIOS/cartridge switch, the CPU context and the frame
// loop (262 scanlines of 114 CPU cycles on NTSC, 313 on PAL, each followed by
// MARIA's step).
#pragma once

#include <cstdint>

#include "machine/m6502.h"

constexpr int kCyclesPerScanline = 114;
constexpr int64_t kClockTicksPerSecond = 1193180;

extern uint8_t* memory;        // image of 0x0000-0xFFFF (65,536 bytes)
extern uint8_t* bios_f000;     // BIOS page 0xF000-0xFFFF (4,096 bytes)
extern uint8_t* cart_f000;     // cartridge's own page 0xF000-0xFFFF (4,096 bytes)
extern CONTEXTM6502* psCpu1;   // the machine's copy of the CPU context
extern uint8_t frame_skip;     // 1 while the current frame is not drawn
extern int debug_return;       // the frame loop ends when this is non-zero
extern int64_t frames_run;     // frames completed since mainloop started

// The machine's time in CPU cycles since mainloop started: whole frames, the
// scanlines of this frame, and the slice under way up to the instruction that
// called the memory handler asking.
int64_t machine_cycle();

int init_7800();
void init_cpu();
void close_7800();
void mainloop();

// One look of the speed limiter at the clock: true when the frame may go,
// and then `last` takes the reading.
bool limiter_release(int64_t curr, int64_t* last);

// The frame-skip countdown: steps `frame` and returns the frame_skip value
// for the frame about to run.
uint8_t frame_skip_step(uint8_t* frame, int fr);
