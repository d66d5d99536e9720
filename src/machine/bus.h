// The address space and the machine's clock, which every chip reaches: the
// 64 KB image the CPU and MARIA read, the two copies of the top page for the
// BIOS/cartridge switch and the switch's latch, and the cycle count since
// power-on.
#pragma once

#include <cstdint>

constexpr int kCyclesPerScanline = 114;
constexpr int64_t kClockTicksPerSecond = 1193180;

extern uint8_t* memory;        // image of 0x0000-0xFFFF (65,536 bytes)
extern uint8_t* bios_f000;     // BIOS page 0xF000-0xFFFF (4,096 bytes)
extern uint8_t* cart_f000;     // cartridge's own page 0xF000-0xFFFF (4,096 bytes)

// The machine's time in CPU cycles since mainloop started: whole frames, the
// scanlines of this frame, and the cycle of this scanline the instruction
// that called the memory handler asking started at (DMA halts included).
int64_t machine_cycle();

// The BIOS/cartridge switch: a latch on the bus that every write to the TIA's
// range sets, until one with bit 0 locks it.
struct BusLatch {
  bool bios_locked;  // the switch is locked for good
  bool tia_video;    // it chose the TIA's video, which rules out two-button mode
  bool operator==(const BusLatch&) const = default;
};
extern BusLatch bus_latch;
