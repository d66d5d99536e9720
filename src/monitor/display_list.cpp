// MARIA as the monitor shows it: its registers and palettes ("maria"), the
// zones of the display-list list and one zone's headers ("dl"), and the whole
// list with its display lists written into dll.txt ("dll"). Everything is
// read as MARIA reads it, with no side effect.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/cart.h"
#include "maria/maria.h"
#include "monitor/monitor_internal.h"

namespace {

// MARIA counts the lines of a frame's display-list list up to this one.
constexpr int kLastScanlineCounted = 254;

// MARIA's view: the display lists and graphics as the renderer reads them.
uint8_t image_at(uint32_t address) { return cart_maria_view(static_cast<uint16_t>(address)); }

void write_dl_header(FILE* file, const MariaHeader& h) {
  std::fprintf(file, h.extended ? "E: " : "N: ");
  std::fprintf(file, "   GRADDR:%x  W:%x  HPOS:%x  PAL: %x  IND:%x MODE:%x\n", h.data_addr,
               static_cast<unsigned>(h.width), static_cast<unsigned>(h.hpos) * 2u,
               static_cast<unsigned>(h.palette), h.indirect ? 0x20u : 0u,
               h.write_mode_1 ? 4u : 0u);
}

// A list in memory that has no end header stops where MARIA's walk would.
void write_display_list(FILE* file, uint16_t dl) {
  for (int walked = 0; walked < kMariaMaxHeadersPerScanline && !maria_header_ends_list(dl);
       ++walked) {
    MariaHeader header;
    maria_decode_header(dl, &header);
    write_dl_header(file, header);
    dl = static_cast<uint16_t>(dl + header.size);
  }
}

// A run of lines that one entry of the display-list list covers.
struct Zone {
  unsigned first_line;
  unsigned lines;
  uint16_t list;
  bool dli;
};

// The zones of the display-list list that DPPH and DPPL point at now, down
// to the frame's last counted line.
std::vector<Zone> current_zones() {
  std::vector<Zone> zones;
  uint16_t entry = maria_dll_start();
  for (unsigned line = 0; line <= kLastScanlineCounted;) {
    const uint8_t control = image_at(entry);
    const uint16_t list = static_cast<uint16_t>((image_at(entry + 1) << 8) | image_at(entry + 2));
    const unsigned lines = (control & kMariaEntryOffset) + 1u;
    zones.push_back({line, lines, list, (control & kMariaEntryDli) != 0});
    line += lines;
    entry = static_cast<uint16_t>(entry + kMariaEntrySize);
  }
  return zones;
}

// The display mode that CTRL's read mode and a header's write mode make.
const char* mode_name(bool write_mode_1) {
  static const char* const kModes[4][2] = {
      {"160A", "160B"}, {"160A", "160B"}, {"320B", "320D"}, {"320A", "320C"}};
  return kModes[maria.registers[kMariaCtrl] & kMariaCtrlReadMode][write_mode_1 ? 1 : 0];
}

void show_zone(unsigned number, const Zone& zone) {
  std::printf("Zone %u: lines %u-%u  list %04X%s\n", number, zone.first_line,
              zone.first_line + zone.lines - 1, static_cast<unsigned>(zone.list), zone.dli ? "  DLI" : "");
}

void show_zone_headers(const Zone& zone) {
  bool write_mode_1 = false;  // as MARIA starts each list
  uint16_t dl = zone.list;
  for (int walked = 0; walked < kMariaMaxHeadersPerScanline && !maria_header_ends_list(dl); ++walked) {
    MariaHeader h;
    maria_decode_header(dl, &h);
    if (h.extended) write_mode_1 = h.write_mode_1;
    std::printf("  %04X %s  P%d  width %2d  x %3d  graphics %04X%s\n", static_cast<unsigned>(dl),
                mode_name(write_mode_1), h.palette, h.width, h.hpos, h.data_addr,
                h.indirect ? " (characters)" : "");
    dl = static_cast<uint16_t>(dl + h.size);
  }
  const int cycles = maria_list_dma_cycles(zone.list, (maria.registers[kMariaCtrl] & kMariaCtrlWideChars) != 0);
  std::printf("  DMA %d MARIA cycles a line (%d CPU cycles)\n", cycles, (cycles + 3) / 4);
}

}  // namespace

void show_maria_registers() {
  const uint8_t* r = maria.registers;
  std::printf("BACKGRND: %02X  DPPH: %02X  DPPL: %02X  ", r[kMariaBackgrnd], r[kMariaDpph], r[kMariaDppl]);
  std::printf("CHARBASE: %02X  CTRL: %02X\n", r[kMariaCharbase], r[kMariaCtrl]);
  std::printf("    C1  C2  C3\n");
  for (int n = 0; n < kMariaPalettes; ++n) {
    std::printf("P%d: %02X %02X %02X\n", n, r[maria_colour_register(n, 1)], r[maria_colour_register(n, 2)],
                r[maria_colour_register(n, 3)]);
  }
}

bool write_display_lists() {
  FILE* file = open_listing_file("dll.txt");
  if (file == nullptr) return false;
  uint16_t entry = maria_dll_start();
  unsigned line = 0;
  while (line <= kLastScanlineCounted) {
    const uint8_t control = image_at(entry);
    const unsigned offset = control & kMariaEntryOffset;
    const uint16_t list = static_cast<uint16_t>((image_at(entry + 1) << 8) | image_at(entry + 2));
    std::fprintf(file, "Lines %x-%x:", line, line + offset);
    std::fprintf(file, "ADDR: %x  DMA: %x  DLI:%x\n ", static_cast<unsigned>(list),
                 (control & kMariaEntryHoley) >> kMariaEntryHoleyShift, control & kMariaEntryDli);
    write_display_list(file, list);
    line += offset + 1;
    entry = static_cast<uint16_t>(entry + kMariaEntrySize);
  }
  return close_listing_file();
}

int cmd_maria(Session&, Args) {
  show_maria_registers();
  return kStay;
}

int cmd_dll(Session&, Args) {
  if (!write_display_lists()) monitor.command_failed = true;
  return kStay;
}

int cmd_dl(Session&, Args args) {
  const std::vector<Zone> zones = current_zones();
  if (args[0] == nullptr) {
    for (size_t n = 0; n < zones.size(); ++n) show_zone(static_cast<unsigned>(n), zones[n]);
    return kStay;
  }
  uint32_t number = 0;
  if (!parse_decimal(args[0], static_cast<uint32_t>(zones.size() - 1), &number))
    return refuse("dl", "no such zone", args[0]);
  show_zone(static_cast<unsigned>(number), zones[static_cast<size_t>(number)]);
  show_zone_headers(zones[static_cast<size_t>(number)]);
  return kStay;
}
