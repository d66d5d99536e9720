#include "machine/vmachine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/msdos.h"
#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/memory.h"
#include "machine/riot.h"
#include "maria/maria.h"
#include "monitor/debug.h"
#include "startup/main.h"

uint8_t* memory = nullptr;
uint8_t* bios_f000 = nullptr;
uint8_t* cart_f000 = nullptr;
CONTEXTM6502* psCpu1 = nullptr;
uint8_t frame_skip = 0;
int debug_return = 0;
int64_t frames_run = 0;

static constexpr int kAddressSpace = 0x10000;
static constexpr int kPage = 4096;

int init_7800() {
  memory = nullptr;
  bios_f000 = nullptr;
  cart_f000 = nullptr;
  memory = static_cast<uint8_t*>(std::calloc(1, kAddressSpace));
  bios_f000 = static_cast<uint8_t*>(std::calloc(1, kPage));
  cart_f000 = static_cast<uint8_t*>(std::calloc(1, kPage));
  if (memory == nullptr || bios_f000 == nullptr || cart_f000 == nullptr) {
    std::printf("Could not allocate memory.\n");
    return 1;
  }
  psCpu1 = static_cast<CONTEXTM6502*>(std::malloc(m6502GetContextSize()));
  if (psCpu1 == nullptr) {
    std::printf("Could not allocate memory.\n");
    return 1;
  }
  cart_reset();
  init_cpu();
  map_cart_pokey(CartHeader{});
  init_MARIA();
  init_riot();
  return 0;
}

// Fills the context allocated by init_7800 and makes it the core's.
void init_cpu() {
  std::memset(psCpu1, 0, m6502GetContextSize());
  psCpu1->m6502Base = memory;
  psCpu1->m6502MemoryRead = readmem;
  psCpu1->m6502MemoryWrite = writemem;
  psCpu1->m6502Pages = cart_cpu_page;
  m6502SetContext(psCpu1);
  m6502reset();
}

void close_7800() {
  std::free(memory);
  std::free(bios_f000);
  std::free(cart_f000);
  std::free(psCpu1);
}

int64_t machine_cycle() {
  const int64_t cycles_per_frame = int64_t{maria_scanlines_per_frame()} * kCyclesPerScanline;
  return frames_run * cycles_per_frame + int64_t{maria_scanline} * kCyclesPerScanline +
         m6502GetSliceCycles();
}

bool limiter_release(int64_t curr, int64_t* last) {
  if (curr == *last) ++curr;
  if (kClockTicksPerSecond / (curr - *last) > maria_frames_per_second()) return false;
  *last = curr;
  return true;
}

uint8_t frame_skip_step(uint8_t* frame, int fr) {
  --*frame;
  if (*frame != 0) return 1;
  *frame = static_cast<uint8_t>(fr);
  return 0;
}

static int64_t last = 0;

static void wait_for_limiter() {
  while (!limiter_release(uclock(), &last)) {
  }
}

// Hands the machine to the monitor; "quit" there ends the frame loop, and
// "r addr" comes back here with a breakpoint set at addr.
static void run_monitor() {
  enter_debug();
  if (debugger() == 1) {
    debug_return = 1;
    return;
  }
  m6502GetContext(psCpu1);
  if (psCpu1->m6502pc == run_to) m6502step();
  m6502SetBreakpoint(run_to);
}

// One scanline of CPU time. A slice stopped at the breakpoint enters the
// monitor and then runs on with the cycles it had left.
static void run_scanline_slice() {
  m6502exec(kCyclesPerScanline);
  while (debug_return == 0 && m6502TakeBreakpointHit()) {
    uint32_t left = m6502GetRemainingCycles();
    run_monitor();
    if (debug_return == 0) m6502exec(left);
  }
}

static bool frame_limit_reached() {
  return app_data.max_frames > 0 && frames_run >= app_data.max_frames;
}

void mainloop() {
  maria_pal_tv = cart_header.pal ? 1 : 0;
  m6502reset();
  uint8_t frame = static_cast<uint8_t>(app_data.fr);
  frames_run = 0;
  if (app_data.debug) run_monitor();
  while (!host_quit_requested() && debug_return == 0 && !frame_limit_reached()) {
    if (host_debug_requested()) {
      run_monitor();
      if (debug_return) break;
    }
    if (app_data.sound_en) process_sound();
    frame_skip = frame_skip_step(&frame, app_data.fr);
    if (app_data.limit) wait_for_limiter();
    for (int i = 0; i < maria_scanlines_per_frame() && debug_return == 0; ++i) {
      run_scanline_slice();
      riot_end_scanline();
      a7800_interrupt();
    }
    maria_scanline = 0;
    put_image();
    flush_error_log();
    ++frames_run;
  }
}
