#include "machine/memory.h"

#include <cstring>

#include "machine/bus.h"
#include "machine/cart.h"
#include "hsc/hsc.h"
#include "machine/input.h"
#include "machine/m6502map.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "riot/riot.h"
#include "savekey/savekey.h"
#include "state/state_io.h"
#include "tia/tia.h"
#include "xm/xm.h"
#include "ym2151/ym2151.h"

BusLatch bus_latch;

namespace {
// The records that devices move: see the tables below.
constexpr int kYmRecord = 1;
constexpr int kHscRamRecord = 2;  // in both tables
constexpr int kHscRomRecord = 3;  // read only
constexpr int kXmRecord = 3;      // write only
constexpr uint32_t kRiotRam = 0x0480;
constexpr uint32_t kRiotRamMirror = 0x0580;
constexpr uint32_t kRiotRamMask = 0x7F;
}  // namespace

// The first records are the cartridge's POKEY and YM2151, over no address
// until map_cart_pokey and map_cart_ym place them; the High Score
// Cartridge's RAM and ROM follow, over no address until map_save_devices
// plugs it in, and in the write table the expansion module's registers,
// over no address until map_xm attaches one. The chip and page-zero
// ranges come next: they are the most used. The open-bus records close each
// table: the first match wins, so a device fitted in one of those ranges goes
// in a record above them and claims its addresses from the open bus.
MemoryReadByte readmem[] = {
    {kPokeyUnmapped, kPokeyUnmapped, pokey_bus_read, nullptr},
    {kYmUnmapped, kYmUnmapped, ym_bus_read, nullptr},
    {kPokeyUnmapped, kPokeyUnmapped, hsc_ram_bus_read, nullptr},
    {kPokeyUnmapped, kPokeyUnmapped, hsc_rom_bus_read, nullptr},
    {0x0000, 0x001F, tia_bus_read, nullptr},
    {0x0020, 0x003F, maria_read, nullptr},
    {0x0040, 0x00FF, zero_page_read, nullptr},
    {0x0100, 0x011F, tia_bus_read, nullptr},
    {0x0120, 0x013F, maria_read, nullptr},
    {0x0140, 0x01FF, stack_page_read, nullptr},
    {0x0200, 0x021F, tia_bus_read, nullptr},
    {0x0220, 0x023F, maria_read, nullptr},
    {0x0280, 0x02FF, riot_bus_read, nullptr},
    {0x0300, 0x031F, tia_bus_read, nullptr},
    {0x0320, 0x033F, maria_read, nullptr},
    {0x2040, 0x20FF, zero_page_read, nullptr},
    {0x2140, 0x21FF, stack_page_read, nullptr},
    {0x2800, 0x2FFF, ram_mirror_read, nullptr},
    {0x3000, 0x37FF, ram_mirror_read, nullptr},
    {0x3800, 0x3FFF, ram_mirror_read, nullptr},
    {0x0480, 0x04FF, riot_ram_read, nullptr},
    {0x0580, 0x05FF, riot_ram_read, nullptr},
    {0x0240, 0x027F, open_bus_read, nullptr},
    {0x0340, 0x03FF, open_bus_read, nullptr},
    {0x0400, 0x047F, open_bus_read, nullptr},
    {0x0500, 0x057F, open_bus_read, nullptr},
    {0x0600, 0x17FF, open_bus_read, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

MemoryWriteByte writemem[] = {
    {kPokeyUnmapped, kPokeyUnmapped, pokey_bus_write, nullptr},
    {kYmUnmapped, kYmUnmapped, ym_bus_write, nullptr},
    {kPokeyUnmapped, kPokeyUnmapped, hsc_ram_bus_write, nullptr},
    {kPokeyUnmapped, kPokeyUnmapped, xm_bus_write, nullptr},
    {0x0000, 0x001F, tia_bus_write, nullptr},
    {0x0020, 0x003F, maria_write, nullptr},
    {0x0040, 0x00FF, zero_page_write, nullptr},
    {0x0100, 0x011F, tia_bus_write, nullptr},
    {0x0120, 0x013F, maria_write, nullptr},
    {0x0140, 0x01FF, stack_page_write, nullptr},
    {0x0200, 0x021F, tia_bus_write, nullptr},
    {0x0220, 0x023F, maria_write, nullptr},
    {0x0280, 0x02FF, riot_bus_write, nullptr},
    {0x0300, 0x031F, tia_bus_write, nullptr},
    {0x0320, 0x033F, maria_write, nullptr},
    {0x2040, 0x20FF, zero_page_write, nullptr},
    {0x2140, 0x21FF, stack_page_write, nullptr},
    {0x2800, 0x2FFF, ram_mirror_write, nullptr},
    {0x3000, 0x37FF, ram_mirror_write, nullptr},
    {0x3800, 0x3FFF, ram_mirror_write, nullptr},
    {0x4000, 0xFFFF, cart_bus_write, nullptr},
    {0x0480, 0x04FF, riot_ram_write, nullptr},
    {0x0580, 0x05FF, riot_ram_write, nullptr},
    {0x0240, 0x027F, open_bus_write, nullptr},
    {0x0340, 0x03FF, open_bus_write, nullptr},
    {0x0400, 0x047F, open_bus_write, nullptr},
    {0x0500, 0x057F, open_bus_write, nullptr},
    {0x0600, 0x17FF, open_bus_write, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

// Page-zero and page-one RAM are kept at 0x00xx/0x01xx and copied to the
// 0x20xx/0x21xx images on every write, so both views read the same bytes.
uint8_t zero_page_read(uint32_t offset, MemoryReadByte*) { return memory[offset & 0xFF]; }

void zero_page_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[offset & 0xFF] = data;
  memory[0x2000 + (offset & 0xFF)] = data;
}

uint8_t stack_page_read(uint32_t offset, MemoryReadByte*) { return memory[0x0100 + (offset & 0xFF)]; }

void stack_page_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x0100 + (offset & 0xFF)] = data;
  memory[0x2100 + (offset & 0xFF)] = data;
}

// 0x2800-0x3FFF are three mirrors of the 2 KB at 0x2000-0x27FF.
uint8_t ram_mirror_read(uint32_t offset, MemoryReadByte*) { return memory[0x2000 + (offset & 0x7FF)]; }

void ram_mirror_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x2000 + (offset & 0x7FF)] = data;
}

// The RIOT's 128 bytes of RAM answer at 0x0480-0x04FF and again at
// 0x0580-0x05FF, at the RIOT's slow clock like its ports. Both images hold
// them, so that code run from either place is fetched as written.
uint8_t riot_ram_read(uint32_t offset, MemoryReadByte*) {
  m6502_slow_cycle();
  return memory[kRiotRam + (offset & kRiotRamMask)];
}

void riot_ram_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  m6502_slow_cycle();
  memory[kRiotRam + (offset & kRiotRamMask)] = data;
  memory[kRiotRamMirror + (offset & kRiotRamMask)] = data;
}

// Nothing drives the data lines: the CPU reads the byte they carried last,
// and a write goes nowhere.
uint8_t open_bus_read(uint32_t, MemoryReadByte*) { return m6502_data_bus(); }

void open_bus_write(uint32_t, uint8_t, MemoryWriteByte*) {}

bool cpu_address_open(uint16_t address) {
  const MemoryReadByte* record = m6502_find_read(readmem, address);
  return record != nullptr && record->memoryCall == open_bus_read;
}

// Bank selects and cartridge RAM; writes to ROM go nowhere.
void cart_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  cart_write(static_cast<uint16_t>(offset), data);
}

// The POKEY decodes only the low four address bits: its sixteen registers
// repeat through the whole range the cartridge gives it.
uint8_t pokey_bus_read(uint32_t offset, MemoryReadByte*) { return pokey_read(offset & 0x0F, machine_cycle()); }

void pokey_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  pokey_write(offset & 0x0F, data, machine_cycle());
}

namespace {

// What the cartridge and the plugged-in devices bring, which the expansion
// module's switches come on top of: made when a cartridge is loaded or the
// devices are plugged in, and never part of a state.
struct FixedDevices {
  uint32_t pokey_low = kPokeyUnmapped;  // the cartridge's POKEY
  uint32_t pokey_high = kPokeyUnmapped;
  bool ym = false;                      // the cartridge's YM2151
  bool hsc = false;                     // a High Score Cartridge plugged in
};
FixedDevices fixed_devices;

void place(int record, bool in, uint32_t low, uint32_t high) {
  readmem[record].lowAddr = writemem[record].lowAddr = in ? low : kPokeyUnmapped;
  readmem[record].highAddr = writemem[record].highAddr = in ? high : kPokeyUnmapped;
}

// A cartridge's own POKEY stays where it is whatever the module's bit says:
// the machine has one POKEY, and the cartridge's is the one its program
// knows. Without one, the module's answers at 0x0450 while its bit is set.
void place_pokey() {
  if (fixed_devices.pokey_low != kPokeyUnmapped) {
    place(0, true, fixed_devices.pokey_low, fixed_devices.pokey_high);
  } else {
    place(0, xm.attached && (xm.xctrl1 & kXmPokey), 0x0450, 0x045F);
  }
}

void place_ym() {
  place(kYmRecord, fixed_devices.ym || (xm.attached && (xm.xctrl1 & kXmYm)), 0x0460, 0x0461);
}

// The ROM record is in the read table alone.
void place_hsc() {
  const bool in = fixed_devices.hsc || (xm.attached && (xm.xctrl1 & kXmHsc));
  place(kHscRamRecord, in, kHscRamStart, kHscRamStart + kHscRamBytes - 1);
  readmem[kHscRomRecord].lowAddr = in ? kHscRomStart : kPokeyUnmapped;
  readmem[kHscRomRecord].highAddr = in ? kHscRomStart + kHscRomBytes - 1 : kPokeyUnmapped;
}

void place_xm_ram() {
  uint8_t* pages[16] = {};
  for (int window = 0; window < 2; ++window) {
    uint8_t* bank = xm_window(window);
    if (bank == nullptr) continue;
    pages[4 + 2 * window] = bank;
    pages[5 + 2 * window] = bank + kXmBankBytes / 2;
  }
  cart_overlay_pages(pages);
}

}  // namespace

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
  fixed_devices.pokey_low = low;
  fixed_devices.pokey_high = high;
  place_pokey();
  pokey.fitted = low != kPokeyUnmapped || xm.attached;
  pokey_reset(machine_cycle());
  // The CPU core dispatches through maps it resolved from the tables.
  m6502_rebuild_map();
}

uint8_t hsc_ram_bus_read(uint32_t offset, MemoryReadByte*) { return hsc_read_ram(static_cast<uint16_t>(offset)); }

void hsc_ram_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  hsc_write_ram(static_cast<uint16_t>(offset), data);
}

uint8_t hsc_rom_bus_read(uint32_t offset, MemoryReadByte*) { return hsc_read_rom(static_cast<uint16_t>(offset)); }

namespace {

// Controllers that use port 2's lines in their own way: a SaveKey there would
// take SDA and SCL from them. Joysticks only close switches, which the SaveKey
// lets through.
bool port2_leaves_room(uint8_t code) {
  return code == kControllerNone || code == kControllerJoystick || code == kController2600Joystick ||
         code == kControllerAtariVox;
}

bool device_wanted(int choice, bool automatic) {
  return choice == kDeviceOn || (choice == kDeviceAuto && automatic);
}

// A High Score Cartridge of its own in the slot, beside any the expansion
// module carries.
bool hsc_plugged(const CartHeader& header, int choice) { return device_wanted(choice, header.high_score_cart); }

}  // namespace

bool savekey_wanted(const CartHeader& header, int choice) {
  return device_wanted(choice, header.savekey || port2_leaves_room(header.controller[1]));
}

// The expansion module carries the device's RAM and ROM inside it.
bool hsc_wanted(const CartHeader& header, int choice) { return header.xm || hsc_plugged(header, choice); }

namespace {
uint64_t quiet_memory_changes = 0;
}  // namespace

// Far from the small change counts and the image hashes other stamped runs
// carry.
uint64_t quiet_memory_stamp() { return (uint64_t{0x51E7} << 48) + quiet_memory_changes; }

void quiet_memory_changed() { ++quiet_memory_changes; }

void map_save_devices(const CartHeader& header, int savekey_choice, int hsc_choice) {
  savekey_fit(savekey_wanted(header, savekey_choice));
  const bool hsc_in = hsc_wanted(header, hsc_choice);
  hsc_fit(hsc_in);
  fixed_devices.hsc = hsc_plugged(header, hsc_choice);
  place_hsc();
  // The CPU core fetches instructions from the image itself, not through
  // the tables: the ROM is copied where the image holds 0x3000-0x3FFF, which
  // nothing else reads (the RAM mirror's handler answers there).
  if (hsc_in) {
    std::memcpy(memory + kHscRomStart, hsc.rom, kHscRomBytes);
    quiet_memory_changed();
  }
  m6502_rebuild_map();
}

namespace {

bool ym_irq_routed = false;

}  // namespace

// Address bit 0 picks the port; a read of either gives the status byte.
uint8_t ym_bus_read(uint32_t, MemoryReadByte*) { return ym_read_status(machine_cycle()); }

// A write can clear a timer's flag, and so release the IRQ pin, or change
// when it next falls: the slice ends after the instruction, so that the frame
// loop looks again (cart_irq_next_cycle).
void ym_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  ym_write(offset & 1, data, machine_cycle());
  if (!ym_irq_routed) return;
  m6502_set_irq_line(ym_irq_asserted());
  m6502_release_slice();
}

void map_cart_ym(const CartHeader& header) {
  fixed_devices.ym = header.ym2151;
  place_ym();
  ym.fitted = header.ym2151 || xm.attached;
  ym_irq_routed = ym.fitted && header.ym2151_irq;
  ym_reset(machine_cycle());
  m6502_set_irq_line(false);
  m6502_rebuild_map();
}

void map_xm(const CartHeader& header) {
  xm_attach(header.xm);
  const uint32_t low = header.xm ? kXmRegisters : kPokeyUnmapped;
  writemem[kXmRecord].lowAddr = low;
  writemem[kXmRecord].highAddr = header.xm ? kXmRegisters + 0x0F : kPokeyUnmapped;
  map_xm_devices();
}

void map_xm_devices() {
  place_pokey();
  place_ym();
  place_hsc();
  place_xm_ram();
  m6502_rebuild_map();
}

// The registers are write-only: reads find the open bus. The CPU core holds
// the maps and pages for the length of a slice, so a change of them ends the
// slice after this instruction.
void xm_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  const uint8_t before[] = {xm.xctrl1, xm.xctrl2, xm.xctrl3};
  xm_write(static_cast<uint16_t>(offset), data);
  const uint8_t after[] = {xm.xctrl1, xm.xctrl2, xm.xctrl3};
  if (std::memcmp(before, after, sizeof before) == 0) return;
  map_xm_devices();
  m6502_release_slice();
}

// The module comes first: the cartridge's chips are fitted whether or not it
// brings its own.
void map_cart_devices(const CartHeader& header) {
  map_xm(header);
  map_cart_pokey(header);
  map_cart_ym(header);
}

bool cart_irq_routed() { return ym_irq_routed; }

// A pin already low falls no more: the CPU takes it as I allows.
int64_t cart_irq_next_cycle() {
  return ym_irq_routed && !ym_irq_asserted() ? ym_next_irq_cycle() : INT64_MAX;
}

void cart_irq_update() {
  if (ym_irq_routed) m6502_set_irq_line(ym_irq_asserted());
}

// The TIA and the RIOT cannot keep up with the CPU's clock: the console
// runs each access to them at 1.19 MHz instead of 1.79.
uint8_t tia_bus_read(uint32_t offset, MemoryReadByte*) {
  m6502_slow_cycle();
  return tia_read(offset);
}

// While the switch is open, every write to the TIA's range picks what is at
// the top of the address space (bit 2: cartridge, else BIOS), whose video is
// shown (bit 3: the TIA's) and bit 0 locks the choice for good. Only after
// that does the TIA itself see its VBLANK register; its sound registers take
// every write.
void tia_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  m6502_slow_cycle();
  const uint32_t reg = offset & 0x1F;
  if (bus_latch.bios_locked) {
    tia_write(reg, data);
  } else {
    bus_latch.bios_locked = (data & 0x01) != 0;
    bus_latch.tia_video = (data & 0x08) != 0;
    cart_select_bios((data & 0x04) == 0);
    tia_sound_write(reg, data);
  }
  memory[reg] = data;
}

namespace {

// SWCHA: controller 1 in the high nibble, controller 2 in the low one; in
// each, right, left, down, up from the top bit down. A pair of paddles puts
// its buttons on the nibble's top two bits instead (the first paddle's on top).
uint8_t swcha_pins() {
  uint8_t value = 0xFF;
  for (int n = 0; n < kControllers; ++n) {
    const ControllerInput& c = console_input.controller[n];
    const int shift = n == 0 ? 4 : 0;
    // A light gun's trigger pulls the "up" line.
    if (input_port_holds_light_gun(console_input, n)) {
      if (c.button[0] || c.button[1]) value &= static_cast<uint8_t>(~(0x01 << shift));
      continue;
    }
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
uint8_t swchb_pins() {
  uint8_t value = 0xFF;
  if (console_input.reset) value &= ~0x01;
  if (console_input.select) value &= ~0x02;
  if (console_input.pause) value &= ~0x08;
  if (console_input.difficulty_b[0]) value &= ~0x40;
  if (console_input.difficulty_b[1]) value &= ~0x80;
  return value;
}

}  // namespace

// The ports read what the controllers hold at that moment (active low).
uint8_t riot_bus_read(uint32_t offset, MemoryReadByte*) {
  m6502_slow_cycle();
  if (riot_reads_timer(offset)) return riot_read_timer(offset);
  switch (offset & 0x03) {
    case 0x00:
      input_sample(true);
      return riot_read_port(offset, swcha_pins() & savekey_pins());
    case 0x02:
      input_sample(false);
      return riot_read_port(offset, swchb_pins());
    default:
      return riot_read_port(offset, 0xFF);
  }
}

// A SaveKey on port 2 hears every change of SWCHA and SWACNT.
void riot_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  m6502_slow_cycle();
  riot_write(offset, data);
  if (!riot_reads_timer(offset) && (offset & 0x02) == 0)
    savekey_drive(riot.swcha, riot.swacnt, static_cast<uint64_t>(machine_cycle()));
}

bool cpu_address_holds_memory(uint16_t address) {
  struct Range {
    uint16_t low, high;
  };
  // Page zero and stack RAM, the RIOT's RAM and the 4 KB of RAM with its mirrors.
  constexpr Range kRam[] = {{0x0040, 0x00FF}, {0x0140, 0x01FF}, {0x0480, 0x04FF},
                            {0x0580, 0x05FF}, {0x1800, 0x3FFF}};
  if (address >= 0x4000) return cart_holds_memory(address);
  const bool hsc_in = readmem[kHscRamRecord].lowAddr != kPokeyUnmapped;
  if (hsc_in && ((address >= kHscRamStart && address < kHscRamStart + kHscRamBytes) ||
                     (address >= kHscRomStart && address < kHscRomStart + kHscRomBytes)))
    return true;
  for (const Range& range : kRam)
    if (range.low <= address && address <= range.high) return true;
  return false;
}

void bus_power_on() { bus_latch = BusLatch{}; }

void bus_state(StateIo* io) {
  if (!state_section(io, "BUS ")) return;
  // The lock is kept as a 32-bit number, 0 or 1.
  uint32_t locked = bus_latch.bios_locked ? 1 : 0;
  state_field(io, &locked);
  bus_latch.bios_locked = locked != 0;
  state_field(io, &bus_latch.tia_video);
  state_field(io, &tia.vblank);
  state_field(io, &tia.pot_release);
  state_section_end(io);
}
