// The address map as the CPU sees it: the handler tables readmem and writemem
// route the TIA, MARIA and RIOT registers and the RAM mirrors to handlers;
// every other address is the image itself. The input handlers TIA_r and RIOT_r
// turn the controller record console_input (machine/input.h) into the
// console's input bits.
#pragma once

#include <cstdint>

struct StateWriter;
struct StateReader;

#include "machine/cart.h"
#include "machine/m6502.h"

extern MemoryReadByte readmem[];    // 17 records, then the end record
extern MemoryWriteByte writemem[];  // 18 records, then the end record
extern int a7800_ctrl_lock;         // 1 once the BIOS/cartridge switch is locked
extern bool a7800_tia_video;        // the switch chose the TIA's video, which rules out two-button mode
extern uint8_t tia_vblank;          // TIA VBLANK as last written: bit 7 grounds the INPT0-3 lines
extern int64_t tia_pot_release;     // machine cycle at which VBLANK last stopped grounding them

// Cycles a paddle's pot line takes to charge past the threshold once VBLANK
// stops grounding it: 64 cycles a step, 161 steps over the pot's turn.
int64_t paddle_charge_cycles(uint8_t position);

uint8_t RAM0_r(uint32_t offset, MemoryReadByte* psMemRead);
void RAM0_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
uint8_t RAM1_r(uint32_t offset, MemoryReadByte* psMemRead);
void RAM1_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
uint8_t MAINRAM_r(uint32_t offset, MemoryReadByte* psMemRead);
void MAINRAM_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
void TIA_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
void RIOT_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
void ROM_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
uint8_t POKEY_r(uint32_t offset, MemoryReadByte* psMemRead);
void POKEY_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);

// The cartridge's POKEY, placed where its header says: 0x4000-0x7FFF (sixteen
// registers repeated), 0x0450, 0x0800 or 0x0440. Without one the first record
// of both tables covers no address (kPokeyUnmapped) and the map is as it was.
// Resets the chip.
constexpr uint32_t kPokeyUnmapped = 0x10000;
void map_cart_pokey(const CartHeader& header);

// Controller and console-switch inputs.
uint8_t TIA_r(uint32_t offset, MemoryReadByte* psMemRead);
uint8_t RIOT_r(uint32_t offset, MemoryReadByte* psMemRead);

// Whether ROM or RAM answers the CPU at `address` now: a debugger stops a
// program that jumps anywhere else.
bool cpu_address_holds_memory(uint16_t address);

// The monitor's access: every side effect of a CPU read or write.
uint8_t debug_read(uint32_t address);
void debug_write(uint32_t address, uint8_t data);

// The BIOS switch's lock, VBLANK's latch and the pot lines' release, as
// section "BUS ", and the controller record console_input as section "INPT",
// of a machine state.
// Power-on: the BIOS switched in and unlocked, TIA video off, the paddle ports
// not dumped.
void memory_power_on();
void memory_save_state(StateWriter* w);
void memory_load_state(StateReader* r);
void input_save_state(StateWriter* w);
void input_load_state(StateReader* r);
