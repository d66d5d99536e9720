#include "machine/vmachine.h"

#include <algorithm>
#include <cstdlib>

#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/memory.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "riot/riot.h"
#include "savekey/savekey.h"
#include "tia/tia.h"
#include "ym2151/ym2151.h"

uint8_t* memory = nullptr;
uint8_t* bios_f000 = nullptr;
uint8_t* cart_f000 = nullptr;
FrameLoop frame_loop;

static constexpr int kAddressSpace = 0x10000;
static constexpr int kPage = 4096;

int init_7800() {
  close_7800();  // a machine set up again starts from fresh storage
  memory = static_cast<uint8_t*>(std::calloc(1, kAddressSpace));
  bios_f000 = static_cast<uint8_t*>(std::calloc(1, kPage));
  cart_f000 = static_cast<uint8_t*>(std::calloc(1, kPage));
  if (memory == nullptr || bios_f000 == nullptr || cart_f000 == nullptr) return 1;
  quiet_memory_changed();
  cart_reset();
  bus_power_on();
  tia_power_on();
  init_cpu();
  map_cart_devices(CartHeader{});
  map_save_devices(CartHeader{}, kDeviceOff, kDeviceOff);
  maria_reset();
  riot_reset();
  return 0;
}

namespace {

// How long a read of the machine's handlers gives the same byte, for the
// core's polling loops. RAM and the open bus change only when the CPU
// writes; MSTAT only between scanlines, which the frame loop runs as
// slices of their own; the timer's registers as the RIOT's count steps.
// Reads of the other MARIA registers are logged, the RIOT's ports are
// sampled for the host, and the TIA's inputs move on their own: none holds.
uint64_t holds_for_slice(uint16_t) { return UINT64_MAX; }

uint64_t maria_read_holds(uint16_t address) {
  return (address & (kMariaRegisters - 1)) == kMariaMstat ? UINT64_MAX : 0;
}

uint64_t riot_read_holds(uint16_t address) {
  if (!riot_reads_timer(address)) return 0;
  return riot_timer_steady_for(address, static_cast<uint64_t>(machine_cycle()));
}

void declare_steady_reads() {
  for (MemoryReadHandler memory_read :
       {zero_page_read, stack_page_read, ram_mirror_read, riot_ram_read, open_bus_read})
    m6502_set_steady_read(memory_read, holds_for_slice, false);
  m6502_set_steady_read(maria_read, maria_read_holds, false);
  // Reading INTIM clears the timer's flag.
  m6502_set_steady_read(riot_bus_read, riot_read_holds, true);
}

}  // namespace

// Gives the core the machine's address space and resets it.
void init_cpu() {
  m6502_attach(memory, readmem, writemem, cart_cpu_pages());
  declare_steady_reads();
  m6502_reset();
}

void close_7800() {
  std::free(memory);
  std::free(bios_f000);
  std::free(cart_f000);
  memory = bios_f000 = cart_f000 = nullptr;
}


int64_t machine_cycle() {
  const int64_t cycles_per_frame = int64_t{maria_scanlines_per_frame()} * kCyclesPerScanline;
  return frame_loop.frames_run * cycles_per_frame + int64_t{maria.scanline} * kCyclesPerScanline +
         frame_loop.cpu_line_cycle + m6502_slice_cycles();
}

// Frame n is due n / rate seconds after the origin: n x den / num, which
// stays within 64 bits for weeks of frames at the console's rates.
int64_t limiter_release_time(FrameSchedule* schedule, int64_t now, Rate frames_per_second) {
  if (schedule->frames >= 0 && schedule->frames_per_second == frames_per_second) {
    ++schedule->frames;
    const int64_t ticks = schedule->frames * kClockTicksPerSecond * static_cast<int64_t>(frames_per_second.den) /
                          static_cast<int64_t>(frames_per_second.num);
    const int64_t due = schedule->origin + ticks;
    if (now - due <= kLimiterCatchUp) return due > now ? due : now;
  }
  schedule->origin = now;
  schedule->frames = 0;
  schedule->frames_per_second = frames_per_second;
  return now;
}

uint8_t frame_skip_step(uint8_t* frame, int fr) {
  --*frame;
  if (*frame != 0) return 1;
  *frame = static_cast<uint8_t>(fr);
  return 0;
}

FrameLoopHost frame_loop_host;
MachineEventHook machine_event_hook = nullptr;

static int report(MachineEvent event, uint16_t address) {
  return machine_event_hook != nullptr ? machine_event_hook(event, address) : kMachineRun;
}

M6502WatchHit machine_watch_hit;
bool machine_scanline_events = false;

static MachineEvent event_of(uint8_t watch_kind) {
  switch (watch_kind) {
    case kM6502WatchExecute: return MachineEvent::kBreakpoint;
    case kM6502WatchBrk: return MachineEvent::kBrk;
    case kM6502WatchEmpty: return MachineEvent::kNoMemory;
    case kM6502WatchReturn: return MachineEvent::kReturned;
    case kM6502WatchCount: return MachineEvent::kInstructionStop;
    default: return MachineEvent::kWatchpoint;
  }
}

// A halted CPU stays halted, slice after slice: each halt is reported once.
static uint32_t halt_reported = kSliceDone;

// MARIA's DMA for the line under way, once (`done` says whether it ran),
// from cycle 7 or where the CPU's last instruction ended after it: it halts
// the CPU for what it costs, and may ask for the interrupt.
static void run_line_dma(bool* done) {
  if (*done) return;
  *done = true;
  const int start = std::max(frame_loop.cpu_line_cycle, kMariaCpuCyclesBeforeDma);
  const MariaLineDma dma = maria_run_dma(start);
  frame_loop.cpu_line_cycle = start + dma.cpu_cycles;
  if (dma.dli) maria.dli = true;
}

// The CPU runs until cycle `until` of the scanline, from where its last
// instruction ended (frame_loop.cpu_line_cycle, which moves on by what it ran):
// the instructions that fit before it, or, given the line's DMA, every one
// that starts before it, the DMA running as soon as the CPU is past it. A
// slice stopped at the breakpoint or at a watch is reported, and then runs on
// with the cycles it had left: a stop past `until` comes after the DMA, so
// that a state taken inside a line is past its DMA exactly when the CPU is
// past cycle `until`. False when the CPU stopped for the rest of the line: a
// WSYNC write, a halting opcode or a quit.
static bool run_cpu_slice_until(int until, bool* line_dma = nullptr, bool through = false) {
  if (maria.wsync) return false;
  const int budget = until - frame_loop.cpu_line_cycle;
  if (budget <= 0) return true;
  const auto run = line_dma != nullptr || through ? m6502_run_through : m6502_run;
  uint32_t before = m6502_elapsed_cycles(false);
  uint32_t result = run(static_cast<uint32_t>(budget));
  for (;;) {
    frame_loop.cpu_line_cycle += static_cast<int>(m6502_elapsed_cycles(false) - before);
    if (line_dma != nullptr && frame_loop.cpu_line_cycle >= until) run_line_dma(line_dma);
    MachineEvent event;
    uint16_t address;
    M6502WatchHit hit;
    if (m6502_take_breakpoint_hit()) {
      event = MachineEvent::kBreakpoint;
      address = m6502_get_registers().pc;
    } else if (m6502_take_watch_hit(&hit)) {
      event = event_of(hit.kind);
      address = hit.address;
      machine_watch_hit = hit;
    } else {
      break;
    }
    const uint32_t left = m6502_remaining_cycles();
    if (report(event, address) == kMachineQuit) {
      frame_loop.stop_requested = true;
      return false;
    }
    if (frame_loop.moved) return false;
    before = m6502_elapsed_cycles(false);
    result = run(left);
  }
  if (result == kSliceDone) return !maria.wsync;
  if (result != halt_reported) {
    halt_reported = result;
    // MARIA runs on without the CPU: a run that ends at a halt ends once
    // the picture the console goes on showing is drawn.
    if (report(MachineEvent::kHalt, static_cast<uint16_t>(result)) == kMachineQuit)
      frame_loop.stop_after_drawn_frame = true;
  }
  return false;
}

// The machine's cycle at cycle `line_cycle` of the scanline under way.
static int64_t cycle_of_line(int line_cycle) {
  return machine_cycle() - frame_loop.cpu_line_cycle + line_cycle;
}

// With a cartridge chip on the IRQ pin the slice ends where the chip next
// pulls it low, so that the CPU sees the interrupt between the instructions
// where it falls: entered at once when I is clear, else when CLI or RTI
// clears it (while the pin stays low).
static bool run_cpu_until(int until, bool* line_dma = nullptr) {
  if (!cart_irq_routed()) return run_cpu_slice_until(until, line_dma);
  int least = 0;  // past an instruction that did not fit before the pin falls
  for (;;) {
    const int before = frame_loop.cpu_line_cycle;
    ym_run_to(machine_cycle());
    cart_irq_update();
    if (!maria.wsync && m6502_take_irq_line()) frame_loop.cpu_line_cycle += kM6502InterruptCycles;
    // The instruction under way when the pin falls completes first.
    const int64_t due = cart_irq_next_cycle() - cycle_of_line(0);
    const int stop = std::max(least, due < until ? static_cast<int>(due) : until);
    if (stop >= until) return run_cpu_slice_until(until, line_dma);
    if (!run_cpu_slice_until(stop, nullptr, true) || frame_loop.moved) return false;
    // An instruction that ran past the DMA's start lets MARIA in before the IRQ.
    if (line_dma != nullptr && frame_loop.cpu_line_cycle >= until) run_line_dma(line_dma);
    if (frame_loop.cpu_line_cycle == before) least = stop + kM6502LongestInstruction;
  }
}

// The CPU takes a display-list interrupt when it is not waiting for the next
// line; entering the handler costs it kM6502InterruptCycles.
static void take_display_list_interrupt() {
  if (!maria.dli || maria.wsync) return;
  maria.dli = false;
  m6502_nmi();
  frame_loop.cpu_line_cycle += kM6502InterruptCycles;
}

// One scanline of CPU time: 7 cycles and the instruction under way then,
// MARIA's DMA, the rest. The 6502 lets MARIA halt it, and takes the
// display-list interrupt, only between instructions. An instruction that
// runs past the end of the line takes its extra cycles from the next; one
// that does not fit starts the next line. After a WSYNC or a halt the CPU
// starts afresh at the next line's first cycle. A line entered after a
// state load put the CPU past its DMA goes on from there.
static void run_scanline_cpu(bool after_load) {
  bool running = true;
  bool dma_done = after_load && frame_loop.cpu_line_cycle >= kMariaCpuCyclesBeforeDma;
  if (dma_done) {
    maria_resume_line();
  } else {
    take_display_list_interrupt();
    running = run_cpu_until(kMariaCpuCyclesBeforeDma, &dma_done);
    if (frame_loop.moved) return;
    run_line_dma(&dma_done);
  }
  take_display_list_interrupt();
  if (running) running = run_cpu_until(kCyclesPerScanline);
  if (frame_loop.moved) return;
  if (running) {
    frame_loop.cpu_line_cycle -= kCyclesPerScanline;
  } else {
    frame_loop.cpu_line_cycle = 0;
  }
  maria.wsync = false;
}

static bool quit_requested() {
  return frame_loop_host.quit_requested != nullptr && frame_loop_host.quit_requested();
}

void machine_power_on() {
  maria.pal = cart_slot.header.pal;
  m6502_reset();
  savekey_reset();
  frame_loop.frames_run = 0;
  frame_loop.cpu_line_cycle = 0;
  frame_loop.skip_countdown = static_cast<uint8_t>(frame_loop_host.fr);
}

void run_frame() {
  maria.draw_frame = frame_skip_step(&frame_loop.skip_countdown, frame_loop_host.fr) == 0;
  if (frame_loop_host.begin_frame != nullptr) frame_loop_host.begin_frame();
  // Counted by MARIA's own scanline, so that a state loaded in the middle of
  // a frame (by the monitor) goes on from where it puts the machine.
  bool after_load = frame_loop.moved;
  frame_loop.moved = false;
  while (maria.scanline < maria_scanlines_per_frame() && !frame_loop.stop_requested) {
    const int i = maria.scanline;
    if (machine_scanline_events && i > 0 &&
        report(MachineEvent::kScanlineBoundary, static_cast<uint16_t>(i)) == kMachineQuit) {
      frame_loop.stop_requested = true;
      break;
    }
    if (!frame_loop.moved) run_scanline_cpu(after_load);
    after_load = false;
    // The listener took the machine elsewhere in time: the scanline that
    // was under way is not finished.
    if (frame_loop.moved) {
      frame_loop.moved = false;
      after_load = true;
      continue;
    }
    maria_end_line();
  }
  maria.scanline = 0;
  if (frame_loop.stop_after_drawn_frame && maria.draw_frame) frame_loop.stop_requested = true;
  if (frame_loop_host.end_frame != nullptr) frame_loop_host.end_frame();
  flush_error_log();
  ++frame_loop.frames_run;
  // The POKEY runs when the program reaches it and when its samples are
  // taken; without sound, a chip the program leaves alone would fall ever
  // further behind the machine, and a state would keep the gap.
  if (pokey.fitted) pokey_run_to(machine_cycle());
  if (ym.fitted) ym_run_to(machine_cycle());
  if (frame_loop_host.between_frames != nullptr) frame_loop_host.between_frames();
}

void mainloop() {
  const int64_t first_frame = frame_loop.frames_run;
  halt_reported = kSliceDone;
  frame_loop.stop_after_drawn_frame = false;
  while (!frame_loop.stop_requested && !quit_requested()) {
    if (frame_loop_host.max_frames > 0 && frame_loop.frames_run - first_frame >= frame_loop_host.max_frames)
      break;
    if (report(MachineEvent::kFrameBoundary, 0) == kMachineQuit) {
      frame_loop.stop_requested = true;
      break;
    }
    run_frame();
  }
}
