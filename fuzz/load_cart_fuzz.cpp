// Feeds arbitrary bytes to the header parser and to the cartridge slot's
// loader, straight from memory, over a machine built once; then runs the CPU
// for a few scanlines' worth of writes so that bank switching is exercised.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/memory.h"
#include "machine/vmachine.h"

static bool set_up() {
  if (init_7800() != 0) std::abort();
  uint8_t bios[kBiosSmall];
  std::memset(bios, 0xB1, sizeof bios);
  std::string report;
  if (cart_load_bios(bios, sizeof bios, &report) != 0) std::abort();
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  if (size >= static_cast<size_t>(kCartHeaderBytes)) {
    CartHeader header;
    if (cart_parse_header(data, &header)) {
      char text[160];
      cart_describe(header, size, text, sizeof text);
      if (std::strlen(text) >= sizeof text) std::abort();
    }
  }
  bus_latch.bios_locked = false;
  std::string report;
  const int result = cart_load(data, size, &report);
  if (result != 0 && result != 1) std::abort();
  if (report.empty()) std::abort();
  if (result != 0) return 0;
  // Loaded: the BIOS is at the top until the cartridge is switched in.
  if (cart_cpu_view(0xFFFF) != 0xB1) std::abort();
  m6502_bus_write(0x01, 0x04);
  // Every address a bank select or RAM write might hit, with the image's own
  // bytes as the data, must keep the page tables pointing somewhere valid.
  for (size_t i = 0; i < size && i < 64; ++i) {
    const uint16_t address = static_cast<uint16_t>(0x4000 + data[i] * 0xC0);
    m6502_bus_write(address, data[size - 1 - i]);
    for (uint32_t page = 4; page < 16; ++page) (void)m6502_bus_read(page << 12 | (data[i] & 0xFFF));
  }
  cart_reset();
  return 0;
}
