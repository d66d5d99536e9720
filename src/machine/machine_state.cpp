#include "machine/machine_state.h"

#include "machine/cart.h"
#include "machine/input.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "riot/riot.h"
#include "tia/tia.h"

static constexpr size_t kAddressSpace = 0x10000;

void vmachine_save_state(StateWriter* w) {
  state_begin_section(w, "MACH");
  state_put_i64(w, frames_run);
  state_put_u8(w, frame_skip_countdown);
  state_put_int(w, machine_cpu_line_cycle);
  state_put_bytes(w, memory, kAddressSpace);
  state_end_section(w);
}

void vmachine_load_state(StateReader* r) {
  if (!state_open_section(r, "MACH")) return;
  const int64_t frames = state_get_i64(r);
  if (frames < 0) state_reject(r);
  frames_run = frames;
  frame_skip_countdown = state_get_u8(r);
  const int line_cycle = state_get_int(r);
  // Between scanlines the CPU is never more than an instruction or two off
  // the line's start; a budget figured from anything further would overflow.
  if (line_cycle < -kCyclesPerScanline || line_cycle > kCyclesPerScanline) state_reject(r);
  machine_cpu_line_cycle = line_cycle;
  state_get_bytes(r, memory, kAddressSpace);
  state_close_section(r);
}

void machine_save_state(StateWriter* w, bool with_frame) {
  state_writer_clear(w);
  vmachine_save_state(w);
  m6502SaveState(w);
  cart_save_state(w);
  StateIo io = state_saver(w);
  bus_state(&io);
  input_state(&io);
  riot_state(&io);
  maria_save_state(w);
  tia_state(&io);
  pokey_state(&io);
  if (with_frame) maria_save_frame(w);
}

static bool has_section(const uint8_t* data, size_t size, const char tag[4]) {
  StateReader probe;
  state_reader_open(&probe, data, size);
  return state_open_section(&probe, tag);
}

static bool load_sections(const uint8_t* data, size_t size) {
  if (!state_sections_fit(data, size)) return false;
  StateReader r;
  state_reader_open(&r, data, size);
  vmachine_load_state(&r);
  m6502LoadState(&r);
  cart_load_state(&r);
  StateIo io = state_loader(&r);
  bus_state(&io);
  input_state(&io);
  riot_state(&io);
  maria_load_state(&r);
  tia_state(&io);
  pokey_state(&io);
  if (has_section(data, size, "FRAM")) maria_load_frame(&r);
  return !r.failed;
}

bool machine_load_state(const uint8_t* data, size_t size) {
  // Modules fill their globals as they read; a section found wrong halfway
  // puts back the state the machine was in.
  static StateWriter before;
  machine_save_state(&before, true);
  if (load_sections(data, size)) {
    m6502GetContext(psCpu1);
    machine_moved = true;
    return true;
  }
  load_sections(before.bytes.data(), before.bytes.size());
  m6502GetContext(psCpu1);
  return false;
}
