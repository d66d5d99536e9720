// The address map as the CPU sees it: the handler tables readmem and writemem
// route the TIA, MARIA and RIOT registers, the RIOT's RAM and the RAM mirrors
// to handlers, and the addresses below 0x4000 that nothing answers to the
// open bus; every other address is the image itself. The TIA's and the RIOT's handlers
// run the access at the slow clock and hand it to the chip; riot_bus_read
// gives the RIOT's ports what the controller record console_input
// (machine/input.h) holds. A read or write from outside the CPU that should
// act as the CPU's does is m6502_bus_read / m6502_bus_write (machine/m6502.h),
// which dispatch through the same maps.
#pragma once

#include <cstdint>

struct StateIo;

#include "machine/cart.h"
#include "machine/m6502.h"

extern MemoryReadByte readmem[];    // 27 records, then the end record
extern MemoryWriteByte writemem[];  // 28 records, then the end record

uint8_t zero_page_read(uint32_t offset, MemoryReadByte* record);
void zero_page_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t stack_page_read(uint32_t offset, MemoryReadByte* record);
void stack_page_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t ram_mirror_read(uint32_t offset, MemoryReadByte* record);
void ram_mirror_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t tia_bus_read(uint32_t offset, MemoryReadByte* record);
void tia_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t riot_bus_read(uint32_t offset, MemoryReadByte* record);
void riot_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t riot_ram_read(uint32_t offset, MemoryReadByte* record);
void riot_ram_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t open_bus_read(uint32_t offset, MemoryReadByte* record);
void open_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
void cart_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t pokey_bus_read(uint32_t offset, MemoryReadByte* record);
void pokey_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t hsc_ram_bus_read(uint32_t offset, MemoryReadByte* record);
void hsc_ram_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t hsc_rom_bus_read(uint32_t offset, MemoryReadByte* record);
uint8_t ym_bus_read(uint32_t offset, MemoryReadByte* record);
void ym_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);

// The cartridge's POKEY, placed where its header says: 0x4000-0x7FFF (sixteen
// registers repeated), 0x0450, 0x0800 or 0x0440. Without one the first record
// of both tables covers no address (kPokeyUnmapped) and the map is as it was.
// Resets the chip.
constexpr uint32_t kPokeyUnmapped = 0x10000;
void map_cart_pokey(const CartHeader& header);
// The cartridge's YM2151 at 0x0460 (address) and 0x0461 (data, status) when
// the header names it, its /IRQ on the CPU's IRQ pin when the header routes
// it there; resets the chip. Without one the records cover no address.
constexpr uint32_t kYmUnmapped = 0x10000;
void map_cart_ym(const CartHeader& header);
// The expansion module, attached when the header asks for it (and taken
// away otherwise) with its registers at 0x0470-0x047F, powered on with
// every device off (xm/xm.h).
void map_xm(const CartHeader& header);
// Places the module's devices as its registers say, over what the cartridge
// and the plugged-in devices bring: after a register write or a state load.
void map_xm_devices();
void xm_bus_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
// The module, then the cartridge's POKEY and YM2151: what a loaded cartridge
// carries. A cartridge's own POKEY or YM2151 answers whatever the module's
// bits say.
void map_cart_devices(const CartHeader& header);

// The cartridge's interrupt source (the YM2151's /IRQ when routed): whether
// there is one, the first cycle from the chip's time at which it pulls the
// pin low if nothing is written (INT64_MAX for never), and putting the pin
// as the chip holds it now.
bool cart_irq_routed();
int64_t cart_irq_next_cycle();
void cart_irq_update();

// The save devices: the SaveKey on port 2 (savekey/savekey.h) and the High
// Score Cartridge (hsc/hsc.h), each chosen by a setting of kDeviceAuto, kDeviceOn
// or kDeviceOff. Auto plugs the SaveKey in when the header names it or leaves
// port 2 to a joystick (or nothing), and the High Score Cartridge when the
// header names it. The expansion module carries one inside it: the same
// device, whose RAM answers as the module's register says.
constexpr int kDeviceAuto = 0;
constexpr int kDeviceOn = 1;
constexpr int kDeviceOff = 2;
bool savekey_wanted(const CartHeader& header, int choice);
bool hsc_wanted(const CartHeader& header, int choice);
// Plugs each device in or takes it out as its choice says, with its address
// range; battery memories and the ROM stay as they are.
void map_save_devices(const CartHeader& header, int savekey_choice, int hsc_choice);

// True where nothing answers the CPU below 0x4000 (0x0240-0x027F,
// 0x0340-0x03FF, 0x0400-0x047F, 0x0500-0x057F, 0x0600-0x17FF, less what a
// device fitted there claims): a read gives the last byte the data bus
// carried. The cartridge's own space keeps its floating page (machine/cart.h).
bool cpu_address_open(uint16_t address);

// Below the cartridge the image holds, beside the RAM the bus writes, runs
// that no write on the bus reaches: the addresses of registers and of the
// open bus, and the mirrors whose writes land in the RAM they mirror. Only a
// state load or a device plugged in changes them, and quiet_memory_changed
// is called each time, so that rewinding need not compare them every frame.
struct MemoryRun {
  uint32_t start;
  uint32_t end;  // past the last address
};
constexpr MemoryRun kQuietMemoryRuns[] = {{0x0200, 0x0480}, {0x0600, 0x1800}, {0x2800, 0x4000}};
// Not 0, and another number after every change of the quiet runs.
uint64_t quiet_memory_stamp();
void quiet_memory_changed();

// Whether ROM or RAM answers the CPU at `address` now: a debugger stops a
// program that jumps anywhere else.
bool cpu_address_holds_memory(uint16_t address);

// Power-on: the BIOS switched in and unlocked, TIA video off.
void bus_power_on();
// The BIOS switch's latch, then the TIA's VBLANK and its pot lines' release,
// as section "BUS " of a machine state: saves or loads. States have always
// kept those two of the TIA's beside the latch.
void bus_state(StateIo* io);
