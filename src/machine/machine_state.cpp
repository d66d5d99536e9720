#include "machine/machine_state.h"

#include <algorithm>

#include "hsc/hsc.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/m6502.h"
#include "machine/memory.h"
#include "machine/sound_mix.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "riot/riot.h"
#include "savekey/savekey.h"
#include "tia/tia.h"
#include "xm/xm.h"
#include "ym2151/ym2151.h"

static constexpr int kImagePages = 16;
static constexpr size_t kImagePage = 0x1000;
static constexpr int64_t kMostFrames = int64_t{1} << 40;
// About two and a half minutes of the machine's time.
static constexpr int64_t kPokeyMostLag = int64_t{1} << 28;
// The YM2151 makes every sample it is behind by: a few seconds at most.
static constexpr int64_t kYmMostLag = int64_t{1} << 23;

// The quiet runs below the cartridge (memory.h) and a top page that the BIOS
// switch copies change only by whole copies, each one counted: the sum of the
// counts moves on with every one of them.
static uint64_t copied_memory_stamp() { return quiet_memory_stamp() + cart_top_page_copies(); }

// A run of the image that is not the cartridge's fixed ROM, with its quiet
// parts stamped.
static void image_run_state(StateIo* io, uint32_t start, uint32_t end) {
  if (start == (kImagePages - 1) * kImagePage) state_stamp_next(io, copied_memory_stamp());
  for (const MemoryRun& quiet : kQuietMemoryRuns) {
    if (quiet.end <= start || quiet.start >= end) continue;
    const uint32_t quiet_start = std::max(quiet.start, start);
    const uint32_t quiet_end = std::min(quiet.end, end);
    if (quiet_start > start) state_field_bytes(io, memory + start, quiet_start - start);
    state_stamp_next(io, copied_memory_stamp());
    state_field_bytes(io, memory + quiet_start, quiet_end - quiet_start);
    start = quiet_end;
  }
  if (end > start) state_field_bytes(io, memory + start, end - start);
}

void vmachine_state(StateIo* io) {
  if (!state_section(io, "MACH")) return;
  state_field(io, &frame_loop.frames_run);
  state_field(io, &frame_loop.skip_countdown);
  state_field(io, &frame_loop.cpu_line_cycle);
  // In runs of pages, so that the ROM the cartridge load copied in, which
  // nothing writes while the same image is in, is marked as such.
  const uint64_t rom_stamp = cart_slot.image_hash | 1;
  for (int page = 0; page < kImagePages;) {
    const bool fixed = cart_image_page_fixed(page);
    int end = page + 1;
    while (end < kImagePages && cart_image_page_fixed(end) == fixed) ++end;
    const uint32_t start = static_cast<uint32_t>(page) * kImagePage;
    const uint32_t run_end = static_cast<uint32_t>(end) * kImagePage;
    if (fixed) {
      state_stamp_next(io, rom_stamp);
      state_field_bytes(io, memory + start, run_end - start);
    } else {
      image_run_state(io, start, run_end);
    }
    page = end;
  }
  if (state_loading(io)) quiet_memory_changed();
  // Between scanlines the CPU is never more than an instruction or two off
  // the line's start; a budget figured from anything further would overflow.
  // The frame count stays far below where the machine's cycle count would
  // overflow: 2^40 frames are centuries of play.
  if (state_loading(io) && (frame_loop.frames_run < 0 || frame_loop.frames_run > kMostFrames ||
                            frame_loop.cpu_line_cycle < -kCyclesPerScanline ||
                            frame_loop.cpu_line_cycle > kCyclesPerScanline))
    state_io_reject(io);
  state_section_end(io);
}

// The times the chips keep are machine cycles, of this course of time or,
// after a power-on that left a chip alone, of the one before: none lies
// before the first cycle or past the most the frame count allows. The POKEY
// runs up to the machine's time when it is next touched, an event at a time;
// a chip left far behind is refused so that catching up stays short. So is
// the YM2151, which makes its samples one at a time.
static bool times_possible() {
  constexpr int64_t kLatest = kMostFrames * kMariaPalScanlines * kCyclesPerScanline;
  const auto possible = [](int64_t t) { return t >= 0 && t <= kLatest; };
  constexpr uint64_t kLatestUnsigned = static_cast<uint64_t>(kLatest);
  if (riot.timer_load_time > kLatestUnsigned || riot.flag_clear_time > kLatestUnsigned ||
      !possible(tia.pot_release) || !possible(pokey.cycle))
    return false;
  // A write cycle ends no later than one begun now would.
  if (savekey.busy_until > static_cast<uint64_t>(machine_cycle()) + kSaveKeyWriteCycles) return false;
  if (ym.fitted && (!possible(ym.cycle) || machine_cycle() - ym.cycle > kYmMostLag)) return false;
  return machine_cycle() - pokey.cycle <= kPokeyMostLag;
}

// Every module's section, in the order of the file.
static void machine_state(StateIo* io, bool with_frame) {
  vmachine_state(io);
  m6502_state(io);
  cart_state(io);
  bus_state(io);
  input_state(io);
  riot_state(io);
  maria_state(io);
  tia_state(io);
  pokey_state(io);
  savekey_state(io);
  hsc_state(io);
  ym_state(io);
  xm_state(io);
  sound_mix_state(io);
  if (state_loading(io) && xm.attached) map_xm_devices();
  if (with_frame) maria_frame_state(io);
  if (state_loading(io) && !times_possible()) state_io_reject(io);
  if (state_loading(io)) cart_irq_update();
}

void machine_save_state(StateWriter* w, bool with_frame) {
  state_writer_clear(w);
  w->batched = true;
  StateIo io = state_saver(w);
  machine_state(&io, with_frame);
  state_flush_pending(w);
  w->batched = false;
}

static bool has_section(const uint8_t* data, size_t size, const char tag[4]) {
  StateReader probe;
  state_reader_open(&probe, data, size);
  return state_open_section(&probe, tag);
}

static bool load_sections(const uint8_t* data, size_t size, const StateBlock* blocks, size_t block_count) {
  if (!state_sections_fit(data, size)) return false;
  StateReader r;
  state_reader_open(&r, data, size);
  r.blocks = blocks;
  r.block_count = block_count;
  StateIo io = state_loader(&r);
  machine_state(&io, has_section(data, size, "FRAM"));
  return !r.failed && r.next_block == block_count;
}

bool machine_load_state(const uint8_t* data, size_t size) {
  return machine_load_state_blocks(data, size, nullptr, 0);
}

bool machine_load_state_blocks(const uint8_t* data, size_t size, const StateBlock* blocks,
                               size_t block_count) {
  // Modules fill their state structs as they read; a section found wrong
  // halfway puts back the state the machine was in.
  static StateWriter before;
  machine_save_state(&before, true);
  if (load_sections(data, size, blocks, block_count)) {
    frame_loop.moved = true;
    return true;
  }
  load_sections(before.bytes.data(), before.bytes.size(), nullptr, 0);
  return false;
}
