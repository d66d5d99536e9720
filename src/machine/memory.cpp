#include "machine/memory.h"

#include <cstring>

#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/riot.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "state/state_io.h"
#include "tia/tiasound.h"

int a7800_ctrl_lock = 0;
bool a7800_tia_video = false;
uint8_t tia_vblank = 0;
int64_t tia_pot_release = 0;

// The first record is the cartridge's POKEY, over no address until
// map_cart_pokey places it. The chip and page-zero ranges come next: they are
// the most used.
MemoryReadByte readmem[] = {
    {kPokeyUnmapped, kPokeyUnmapped, POKEY_r, nullptr},
    {0x0000, 0x001F, TIA_r, nullptr},
    {0x0020, 0x003F, maria_read, nullptr},
    {0x0040, 0x00FF, RAM0_r, nullptr},
    {0x0100, 0x011F, TIA_r, nullptr},
    {0x0120, 0x013F, maria_read, nullptr},
    {0x0140, 0x01FF, RAM1_r, nullptr},
    {0x0200, 0x021F, TIA_r, nullptr},
    {0x0220, 0x023F, maria_read, nullptr},
    {0x0280, 0x02FF, RIOT_r, nullptr},
    {0x0300, 0x031F, TIA_r, nullptr},
    {0x0320, 0x033F, maria_read, nullptr},
    {0x2040, 0x20FF, RAM0_r, nullptr},
    {0x2140, 0x21FF, RAM1_r, nullptr},
    {0x2800, 0x2FFF, MAINRAM_r, nullptr},
    {0x3000, 0x37FF, MAINRAM_r, nullptr},
    {0x3800, 0x3FFF, MAINRAM_r, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

MemoryWriteByte writemem[] = {
    {kPokeyUnmapped, kPokeyUnmapped, POKEY_w, nullptr},
    {0x0000, 0x001F, TIA_w, nullptr},
    {0x0020, 0x003F, maria_write, nullptr},
    {0x0040, 0x00FF, RAM0_w, nullptr},
    {0x0100, 0x011F, TIA_w, nullptr},
    {0x0120, 0x013F, maria_write, nullptr},
    {0x0140, 0x01FF, RAM1_w, nullptr},
    {0x0200, 0x021F, TIA_w, nullptr},
    {0x0220, 0x023F, maria_write, nullptr},
    {0x0280, 0x02FF, RIOT_w, nullptr},
    {0x0300, 0x031F, TIA_w, nullptr},
    {0x0320, 0x033F, maria_write, nullptr},
    {0x2040, 0x20FF, RAM0_w, nullptr},
    {0x2140, 0x21FF, RAM1_w, nullptr},
    {0x2800, 0x2FFF, MAINRAM_w, nullptr},
    {0x3000, 0x37FF, MAINRAM_w, nullptr},
    {0x3800, 0x3FFF, MAINRAM_w, nullptr},
    {0x4000, 0xFFFF, ROM_w, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

// Page-zero and page-one RAM are kept at 0x00xx/0x01xx and copied to the
// 0x20xx/0x21xx images on every write, so both views read the same bytes.
uint8_t RAM0_r(uint32_t offset, MemoryReadByte*) { return memory[offset & 0xFF]; }

void RAM0_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[offset & 0xFF] = data;
  memory[0x2000 + (offset & 0xFF)] = data;
}

uint8_t RAM1_r(uint32_t offset, MemoryReadByte*) { return memory[0x0100 + (offset & 0xFF)]; }

void RAM1_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x0100 + (offset & 0xFF)] = data;
  memory[0x2100 + (offset & 0xFF)] = data;
}

// 0x2800-0x3FFF are three mirrors of the 2 KB at 0x2000-0x27FF.
uint8_t MAINRAM_r(uint32_t offset, MemoryReadByte*) { return memory[0x2000 + (offset & 0x7FF)]; }

void MAINRAM_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x2000 + (offset & 0x7FF)] = data;
}

// The TIA and the RIOT cannot keep up with the CPU's clock: the console
// runs each access to them at 1.19 MHz instead of 1.79.
void RIOT_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  m6502_slow_cycle();
  riot_write(offset, data);
}

// Bank selects and cartridge RAM; writes to ROM go nowhere.
void ROM_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  cart_write(static_cast<uint16_t>(offset), data);
}

// The POKEY decodes only the low four address bits: its sixteen registers
// repeat through the whole range the cartridge gives it.
uint8_t POKEY_r(uint32_t offset, MemoryReadByte*) { return pokey_read(offset & 0x0F, machine_cycle()); }

void POKEY_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  pokey_write(offset & 0x0F, data, machine_cycle());
}

// With several POKEY places in the header, one chip answers at the first of
// 0x4000, 0x0450, 0x0800, 0x0440.
void map_cart_pokey(const CartHeader& header) {
  uint32_t low = kPokeyUnmapped;
  uint32_t high = kPokeyUnmapped;
  if (header.pokey_4000) {
    low = 0x4000, high = 0x7FFF;
  } else if (header.pokey_450) {
    low = 0x0450, high = 0x045F;
  } else if (header.pokey_800) {
    low = 0x0800, high = 0x080F;
  } else if (header.pokey_440) {
    low = 0x0440, high = 0x044F;
  }
  readmem[0].lowAddr = writemem[0].lowAddr = low;
  readmem[0].highAddr = writemem[0].highAddr = high;
  pokey_fitted = low != kPokeyUnmapped;
  pokey_reset(machine_cycle());
  // The CPU core dispatches through maps it resolved from the tables.
  m6502_rebuild_map();
}

// While the switch is open, every TIA write picks what is at the top of the
// address space (bit 2: cartridge, else BIOS), whose video is shown (bit 3:
// the TIA's) and bit 0 locks the choice for good. Only after that does the
// TIA itself see its VBLANK register.
void TIA_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  m6502_slow_cycle();
  if (!a7800_ctrl_lock) {
    a7800_ctrl_lock = data & 0x01;
    a7800_tia_video = (data & 0x08) != 0;
    cart_select_bios((data & 0x04) == 0);
  } else if ((offset & 0x1F) == 0x01) {
    if ((tia_vblank & 0x80) != 0 && (data & 0x80) == 0) tia_pot_release = machine_cycle();
    tia_vblank = data;
  }
  Update_tia_sound(offset & 0x1F, data);
  memory[offset & 0x1F] = data;
}

// Input bits: INPT0-3 active high in bit 7, INPT4-5 and the RIOT ports active
// low. Every read samples the controllers at that moment.
ConsoleInput console_input;
InputSampler input_sampler = nullptr;

namespace {

constexpr uint8_t kHeld = 0x80;

uint8_t held_if(bool held) { return held ? kHeld : 0x00; }
uint8_t released_if(bool held) { return held ? 0x00 : kHeld; }

void sample_input(bool controller1) {
  if (input_sampler != nullptr) input_sampler(controller1);
}

// SWCHA: controller 1 in the high nibble, controller 2 in the low one; in
// each, right, left, down, up from the top bit down. A pair of paddles puts
// its buttons on the nibble's top two bits instead (the first paddle's on top).
uint8_t swcha() {
  uint8_t value = 0xFF;
  for (int n = 0; n < kControllers; ++n) {
    const ControllerInput& c = console_input.controller[n];
    const int shift = n == 0 ? 4 : 0;
    if (console_input.paddles[n]) {
      if (c.button[0]) value &= static_cast<uint8_t>(~(0x08 << shift));
      if (c.button[1]) value &= static_cast<uint8_t>(~(0x04 << shift));
      continue;
    }
    if (c.right) value &= static_cast<uint8_t>(~(0x08 << shift));
    if (c.left) value &= static_cast<uint8_t>(~(0x04 << shift));
    if (c.down) value &= static_cast<uint8_t>(~(0x02 << shift));
    if (c.up) value &= static_cast<uint8_t>(~(0x01 << shift));
  }
  return value;
}

// SWCHB: Reset bit 0, Select bit 1, Pause bit 3, the difficulty switches in
// bits 6 (left) and 7 (right), 1 at A; the unused bits read 1.
uint8_t swchb() {
  uint8_t value = 0xFF;
  if (console_input.reset) value &= ~0x01;
  if (console_input.select) value &= ~0x02;
  if (console_input.pause) value &= ~0x08;
  if (console_input.difficulty_b[0]) value &= ~0x40;
  if (console_input.difficulty_b[1]) value &= ~0x80;
  return value;
}

// A port is in two-button mode while the program drives its SWCHB line low
// (bit 2 for controller 1, bit 4 for controller 2) and MARIA's video is on.
// Its buttons then charge the pot lines INPT0/INPT1 (INPT2/INPT3) one each,
// unless VBLANK grounds them; in one-button mode either button pulls the
// single fire line INPT4 (INPT5) low instead.
bool two_button_mode(int controller) {
  const uint8_t line = controller == 0 ? 0x04 : 0x10;
  return (riot_swbcnt & line) != 0 && (riot_swchb & line) == 0 && !a7800_tia_video;
}

bool pot_lines_grounded() { return (tia_vblank & 0x80) != 0; }

bool pot_charged(int paddle) {
  if (pot_lines_grounded()) return false;
  return machine_cycle() - tia_pot_release >= paddle_charge_cycles(console_input.paddle[paddle]);
}

}  // namespace

int64_t paddle_charge_cycles(uint8_t position) { return (1 + position * 160 / 255) * 64; }

uint8_t TIA_r(uint32_t offset, MemoryReadByte*) {
  m6502_slow_cycle();
  const uint32_t r = offset & 0x1F;
  if (r < 0x08 || r > 0x0D) return 0xFF;
  // INPT0, INPT1 and INPT4 are controller 1's; INPT2, INPT3 and INPT5 controller 2's.
  const bool controller1 = r == 0x08 || r == 0x09 || r == 0x0C;
  sample_input(controller1);
  const int n = controller1 ? 0 : 1;
  const ControllerInput& c = console_input.controller[n];
  if (console_input.paddles[n]) {
    if (r >= 0x0C) return kHeld;  // no fire line on a paddle
    return held_if(pot_charged(static_cast<int>(r - 0x08)));
  }
  const bool two_buttons = two_button_mode(n);
  switch (r) {
    case 0x08:
    case 0x0A:
      return held_if(two_buttons && !pot_lines_grounded() && c.button[0]);
    case 0x09:
    case 0x0B:
      return held_if(two_buttons && !pot_lines_grounded() && c.button[1]);
    default:  // INPT4, INPT5
      return released_if(!two_buttons && (c.button[0] || c.button[1]));
  }
}

uint8_t RIOT_r(uint32_t offset, MemoryReadByte*) {
  m6502_slow_cycle();
  if (riot_reads_timer(offset)) return riot_read_timer(offset);
  switch (offset & 0x03) {
    case 0x00:
      sample_input(true);
      return riot_read_port(offset, swcha());
    case 0x02:
      sample_input(false);
      return riot_read_port(offset, swchb());
    default:
      return riot_read_port(offset, 0xFF);
  }
}

uint8_t debug_read(uint32_t address) {
  for (MemoryReadByte* r = readmem; r->lowAddr != kEndOfTable; ++r) {
    if (r->lowAddr <= address && address <= r->highAddr) return r->memoryCall(address, r);
  }
  return cart_cpu_view(static_cast<uint16_t>(address));
}

void debug_write(uint32_t address, uint8_t data) {
  for (MemoryWriteByte* w = writemem; w->lowAddr != kEndOfTable; ++w) {
    if (w->lowAddr <= address && address <= w->highAddr) {
      w->memoryCall(address, data, w);
      return;
    }
  }
  memory[address & 0xFFFF] = data;
}

bool cpu_address_holds_memory(uint16_t address) {
  struct Range {
    uint16_t low, high;
  };
  // Page zero and stack RAM, the RIOT's RAM and the 4 KB of RAM with its mirrors.
  constexpr Range kRam[] = {{0x0040, 0x00FF}, {0x0140, 0x01FF}, {0x0480, 0x04FF}, {0x1800, 0x3FFF}};
  if (address >= 0x4000) return cart_holds_memory(address);
  for (const Range& range : kRam)
    if (range.low <= address && address <= range.high) return true;
  return false;
}

void memory_save_state(StateWriter* w) {
  state_begin_section(w, "BUS ");
  state_put_int(w, a7800_ctrl_lock);
  state_put_bool(w, a7800_tia_video);
  state_put_u8(w, tia_vblank);
  state_put_i64(w, tia_pot_release);
  state_end_section(w);
}

void memory_power_on() {
  a7800_ctrl_lock = 0;
  a7800_tia_video = false;
  tia_vblank = 0;
  tia_pot_release = 0;
}

void memory_load_state(StateReader* r) {
  if (!state_open_section(r, "BUS ")) return;
  a7800_ctrl_lock = state_get_int(r) != 0;
  a7800_tia_video = state_get_bool(r);
  tia_vblank = state_get_u8(r);
  tia_pot_release = state_get_i64(r);
  state_close_section(r);
}

void input_save_state(StateWriter* w) {
  const ConsoleInput& in = console_input;
  state_begin_section(w, "INPT");
  for (const ControllerInput& c : in.controller) {
    state_put_bool(w, c.up);
    state_put_bool(w, c.down);
    state_put_bool(w, c.left);
    state_put_bool(w, c.right);
    state_put_bool(w, c.button[0]);
    state_put_bool(w, c.button[1]);
  }
  state_put_bool(w, in.reset);
  state_put_bool(w, in.select);
  state_put_bool(w, in.pause);
  for (bool b : in.difficulty_b) state_put_bool(w, b);
  state_put_bytes(w, in.paddle, sizeof in.paddle);
  for (bool p : in.paddles) state_put_bool(w, p);
  state_end_section(w);
}

void input_load_state(StateReader* r) {
  if (!state_open_section(r, "INPT")) return;
  ConsoleInput& in = console_input;
  for (ControllerInput& c : in.controller) {
    c.up = state_get_bool(r);
    c.down = state_get_bool(r);
    c.left = state_get_bool(r);
    c.right = state_get_bool(r);
    c.button[0] = state_get_bool(r);
    c.button[1] = state_get_bool(r);
  }
  in.reset = state_get_bool(r);
  in.select = state_get_bool(r);
  in.pause = state_get_bool(r);
  for (bool& b : in.difficulty_b) b = state_get_bool(r);
  state_get_bytes(r, in.paddle, sizeof in.paddle);
  for (bool& p : in.paddles) p = state_get_bool(r);
  state_close_section(r);
}
