#include "maria/maria.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/vmachine.h"
#include "state/state_io.h"

int maria_backcolor;
int maria_palette[8][4];
unsigned int maria_charbase;
int maria_dmaon;
int maria_dmaon_pending;
int maria_scanline;
unsigned int maria_dll;
unsigned int maria_dl;
int maria_offset;
int maria_holey;
int maria_dli;
int maria_wsync;
int maria_write_mode;
int maria_pal_tv;
uint8_t maria_frame[kMariaHeight][kMariaWidth];

namespace {

// MARIA sees the 64 KB image through 16-bit addresses that wrap at 0xFFFF.
constexpr unsigned kAddressMask = 0xFFFF;

// Register numbers (offset & 0x1F) and where their copies sit in the image.
constexpr uint32_t kRegisterMask = 0x1F;
constexpr uint32_t kRegisterImage = 0x20;
constexpr uint32_t kBackgrnd = 0x00;
constexpr uint32_t kWsync = 0x04;
constexpr uint32_t kMstat = 0x08;
constexpr uint32_t kCharbase = 0x14;
constexpr uint32_t kCtrl = 0x1C;
constexpr uint32_t kDpphAddress = kRegisterImage + 0x0C;
constexpr uint32_t kDpplAddress = kRegisterImage + 0x10;
constexpr uint32_t kCtrlAddress = kRegisterImage + kCtrl;

constexpr uint8_t kCtrlColourKill = 0x80;       // monochrome: the colour burst is removed
constexpr uint8_t kCtrlDmaBits = 0x60;
constexpr uint8_t kCtrlDmaOn = 0x40;            // DMA bits 10; 00, 01 and 11 stop DMA
constexpr uint8_t kCtrlWideChars = 0x10;        // two graphics bytes per character
constexpr uint8_t kCtrlBackgroundBorder = 0x08; // border in BACKGRND, else black
constexpr uint8_t kCtrlKangaroo = 0x04;         // zero pixels are written, not transparent
constexpr uint8_t kCtrlReadMode = 0x03;

// A colour number: hue in bits 7-4, luminance in bits 3-0. Without the colour
// burst only the luminance reaches the screen, as the grey of hue 0.
constexpr uint8_t kLuminanceBits = 0x0F;
constexpr uint8_t kBlack = 0x00;

constexpr uint8_t kMstatVblank = 0x80;
constexpr int kLastVisibleScanline = 257;  // MSTAT reads 0 from 16 to here (NTSC)

// DLL entry, byte 0.
constexpr uint8_t kEntryDli = 0x80;
constexpr uint8_t kEntryHoley = 0x60;
constexpr int kEntryHoleyShift = 5;
constexpr uint8_t kEntryOffset = 0x0F;
constexpr unsigned kEntrySize = 3;

// Display-list header, byte 1.
constexpr uint8_t kExtendedMask = 0x5F;
constexpr uint8_t kExtendedMark = 0x40;
constexpr uint8_t kHeaderWriteMode = 0x80;
constexpr uint8_t kHeaderIndirect = 0x20;
constexpr int kWriteModeBit = 4;       // maria_write_mode of write mode 1
constexpr int kStandardHeaderSize = 4;
constexpr int kExtendedHeaderSize = 5;
// Palette and width byte: palette in bits 7-5, 32 - width in bits 4-0.
constexpr int kPaletteShift = 5;
constexpr int kWidthMask = 0x1F;
constexpr int kMaxObjectWidth = 32;

// Holey DMA: a graphics address with all these bits set is not fetched. The
// mask for "no holes" has a bit no 16-bit address holds, so it never matches.
constexpr unsigned kHoleyMasks[4] = {0x10000, 0x8800, 0x9000, 0x10000};

uint8_t image(unsigned address) { return cart_maria_view(static_cast<uint16_t>(address)); }

// Read modes, CTRL bits 1-0: how the line RAM is shown; 00 shows 160A and 160B.
constexpr int kReadUndefined = 1;  // the chip defines no mode here
constexpr int kRead320BD = 2;      // 320D (write mode 0), 320B (write mode 4)
constexpr int kRead320AC = 3;      // 320A (write mode 0), 320C (write mode 4)

// MARIA builds a line in a line RAM of cells, one per 160-mode pixel: a
// palette number in bits 4-2 and two data bits in bits 1-0. Each line starts
// with every cell 0. The write mode decides how a graphics byte fills cells,
// the read mode how a cell becomes two positions of the row. The horizontal
// counter has 8 bits: cells 160-255 are never shown, and an object that runs
// past cell 255 goes on at cell 0.
constexpr int kLineCells = 256;
constexpr int kVisibleCells = kMariaWidth / 2;
constexpr int kCellPaletteShift = 2;
constexpr int kCellPatterns = 32;

// Four cells as one 32-bit word, the first cell in the byte at the lowest
// address, so a graphics byte is merged into the line RAM in one step.
using Cells = uint32_t;

constexpr Cells cells_of(const std::array<uint8_t, 4>& bytes) { return std::bit_cast<Cells>(bytes); }

// What one graphics byte d writes: the cells' data and palette bits (without
// the header's palette), and which cells are written at all. A cell whose two
// data bits are 0 is transparent and left alone.
struct CellWrite {
  Cells cells[256];
  Cells written[256];
  int cells_per_byte;
};

// Write mode 0: four cells, data bits 7-6, 5-4, 3-2, 1-0, palette from the
// header.
constexpr CellWrite make_write_mode_0() {
  CellWrite w{};
  w.cells_per_byte = 4;
  for (int d = 0; d < 256; ++d) {
    std::array<uint8_t, 4> cells = {};
    std::array<uint8_t, 4> written = {};
    for (int k = 0; k < 4; ++k) {
      cells[k] = static_cast<uint8_t>((d >> (6 - 2 * k)) & 3);
      written[k] = cells[k] != 0 ? 0xFF : 0x00;
    }
    w.cells[d] = cells_of(cells);
    w.written[d] = cells_of(written);
  }
  return w;
}

// Write mode 4: two cells, data bits 7-6 and 5-4; bits 3-2 and 1-0 take the
// place of the low two bits of the header's palette.
constexpr CellWrite make_write_mode_4() {
  CellWrite w{};
  w.cells_per_byte = 2;
  for (int d = 0; d < 256; ++d) {
    const std::array<uint8_t, 2> data = {static_cast<uint8_t>((d >> 6) & 3),
                                         static_cast<uint8_t>((d >> 4) & 3)};
    const std::array<uint8_t, 2> palette = {static_cast<uint8_t>((d >> 2) & 3),
                                            static_cast<uint8_t>(d & 3)};
    std::array<uint8_t, 4> cells = {};
    std::array<uint8_t, 4> written = {};
    for (int k = 0; k < 2; ++k) {
      cells[k] = static_cast<uint8_t>((palette[k] << kCellPaletteShift) | data[k]);
      written[k] = data[k] != 0 ? 0xFF : 0x00;
    }
    w.cells[d] = cells_of(cells);
    w.written[d] = cells_of(written);
  }
  return w;
}

constexpr CellWrite kWriteMode0 = make_write_mode_0();
constexpr CellWrite kWriteMode4 = make_write_mode_4();

uint8_t line_ram[kLineCells];

// One display-list object, decoded from its header.
struct MariaObject {
  unsigned data_addr;
  uint8_t cell;      // hpos: the first cell it writes
  int width;         // data bytes, 1-32
  int palette;       // 0-7
  bool indirect;     // data bytes are character numbers
};

// Reads the header at dl into `object` and returns its size in bytes. An
// extended header sets the write mode, which standard headers then keep.
int read_header(unsigned dl, MariaObject* object) {
  MariaHeader header;
  maria_decode_header(dl, &header);
  if (header.extended) maria_write_mode = header.write_mode_1 ? kWriteModeBit : 0;
  object->indirect = header.indirect;
  object->cell = static_cast<uint8_t>(header.hpos);
  object->data_addr = header.data_addr;
  object->palette = header.palette;
  object->width = header.width;
  return header.size;
}

// How the objects of one scanline are written: the cell tables of the write
// mode, the palette bits the header adds to every cell, and in kangaroo mode
// every cell of a byte written whatever its data.
struct LineWrite {
  const CellWrite* table;
  Cells palette_bits;
  Cells always_written;
};

// A 1 in the bytes of the cells a graphics byte covers in each write mode;
// times a byte value, that value in each of those cells.
constexpr Cells kFourCells = cells_of({1, 1, 1, 1});
constexpr Cells kTwoCells = cells_of({1, 1, 0, 0});

LineWrite line_write(int write_mode, int palette, bool kangaroo) {
  const bool four_cells = write_mode == 0;
  const Cells covered = four_cells ? kFourCells : kTwoCells;
  const Cells palette_bits = (four_cells ? palette : palette & 4) << kCellPaletteShift;
  return {four_cells ? &kWriteMode0 : &kWriteMode4, palette_bits * covered,
          kangaroo ? 0xFF * covered : 0};
}

[[gnu::always_inline]] inline void write_cells(uint8_t cell, uint8_t d, const LineWrite& w) {
  const Cells value = w.table->cells[d] | w.palette_bits;
  const Cells written = w.table->written[d] | w.always_written;
  if (cell <= kLineCells - 4) {
    Cells old;
    std::memcpy(&old, line_ram + cell, sizeof old);
    const Cells merged = (old & ~written) | (value & written);
    std::memcpy(line_ram + cell, &merged, sizeof merged);
    return;
  }
  const auto values = std::bit_cast<std::array<uint8_t, 4>>(value);
  const auto writes = std::bit_cast<std::array<uint8_t, 4>>(written);
  for (int k = 0; k < 4; ++k) {
    if (writes[k]) line_ram[static_cast<uint8_t>(cell + k)] = values[k];
  }
}

// kIndirect: the data bytes are character numbers; kBytes: graphics bytes
// per data byte (two for wide characters); kPaged: read through MARIA's page
// table, for a cartridge whose banks are not simply the image.
template <bool kIndirect, int kBytes, bool kPaged>
void draw_object(const MariaObject& object, const LineWrite& w) {
  // The pages are MARIA's view of the cartridge, banks as they are now.
  const uint8_t* pages[16];
  if constexpr (kPaged)
    for (int p = 0; p < 16; ++p) pages[p] = cart_maria_page[p];
  const uint8_t* const mem = memory;
  auto mem_at = [&](unsigned address) __attribute__((always_inline)) {
    if constexpr (kPaged) return pages[address >> 12][address & 0xFFF];
    return mem[address];
  };
  const unsigned charbase = maria_charbase;
  const unsigned line = static_cast<unsigned>(maria_offset) << 8;
  const unsigned holey_mask = kHoleyMasks[maria_holey & 3];
  const int step = w.table->cells_per_byte;
  uint8_t cell = object.cell;
  for (int x = 0; x < object.width; ++x) {
    const unsigned data = (object.data_addr + x) & kAddressMask;
    const unsigned graph = (kIndirect ? (mem_at(data) | charbase) : data) + line;
    for (int b = 0; b < kBytes; ++b) {
      const unsigned address = (graph + b) & kAddressMask;
      // A hole reads as zero: nothing is written, the position still moves.
      const uint8_t d = (address & holey_mask) == holey_mask ? 0 : mem_at(address);
      write_cells(cell, d, w);
      cell = static_cast<uint8_t>(cell + step);
    }
  }
}

template <bool kPaged>
void draw_object_from(const MariaObject& object, const LineWrite& w, bool wide_chars) {
  if (!object.indirect) {
    draw_object<false, 1, kPaged>(object, w);
  } else if (wide_chars) {
    draw_object<true, 2, kPaged>(object, w);
  } else {
    draw_object<true, 1, kPaged>(object, w);
  }
}

void draw_header_object(const MariaObject& object, const LineWrite& w, bool wide_chars) {
  if (cart_in_memory) {
    draw_object_from<false>(object, w, wide_chars);
  } else {
    draw_object_from<true>(object, w, wide_chars);
  }
}

uint8_t shown(int colour, bool colour_kill) {
  const uint8_t value = static_cast<uint8_t>(colour);
  return colour_kill ? value & kLuminanceBits : value;
}

// The two positions each of the 32 cell patterns shows in `read_mode`, as one
// 16-bit word, left position at the lower address. Colour 0 of any palette is
// the background.
void cell_pairs(int read_mode, bool colour_kill, uint16_t pairs[kCellPatterns]) {
  auto colour = [colour_kill](int p, int c) {
    return shown(c == 0 ? maria_backcolor : maria_palette[p][c], colour_kill);
  };
  for (int cell = 0; cell < kCellPatterns; ++cell) {
    const int p = cell >> kCellPaletteShift;
    const int d = cell & 3;
    std::array<uint8_t, 2> pair;
    if (read_mode == kRead320AC) {
      // Each data bit is a pixel of colour 2.
      pair = {colour(p, d & 2), colour(p, (d & 1) << 1)};
    } else if (read_mode == kRead320BD) {
      // Each data bit is the high bit of a pixel whose low bit is palette
      // bit 1 (left) or 0 (right); only palette bit 2 picks the palette.
      pair = {colour(p & 4, (d & 2) | ((p >> 1) & 1)), colour(p & 4, ((d & 1) << 1) | (p & 1))};
    } else {
      pair = {colour(p, d), colour(p, d)};
    }
    pairs[cell] = std::bit_cast<uint16_t>(pair);
  }
}

// The colours the pairs were last made from. Games change colours a few
// times per frame at most, so most lines reuse the pairs as they are.
struct PairSource {
  int palette[8][4];
  int backcolor;
  int read_mode;
  bool colour_kill;
};

void show_line_ram(uint8_t* row, int read_mode, bool colour_kill) {
  static uint16_t pairs[kCellPatterns];
  static PairSource made_from{{}, -1, -1, false};
  if (made_from.backcolor != maria_backcolor || made_from.read_mode != read_mode ||
      made_from.colour_kill != colour_kill ||
      std::memcmp(made_from.palette, maria_palette, sizeof maria_palette) != 0) {
    std::memcpy(made_from.palette, maria_palette, sizeof maria_palette);
    made_from.backcolor = maria_backcolor;
    made_from.read_mode = read_mode;
    made_from.colour_kill = colour_kill;
    cell_pairs(read_mode, colour_kill, pairs);
  }
  for (int cell = 0; cell < kVisibleCells; ++cell) {
    std::memcpy(row + 2 * cell, &pairs[line_ram[cell]], sizeof pairs[0]);
  }
}

void fill_row(int y, int colour, bool colour_kill) {
  if (y < 0 || y >= kMariaHeight) return;
  std::memset(maria_frame[y], shown(colour, colour_kill), kMariaWidth);
}

void load_dll_entry(unsigned address) {
  const uint8_t control = image(address);
  maria_dl = (image(address + 1) << 8) | image(address + 2);
  maria_offset = control & kEntryOffset;
  maria_holey = (control & kEntryHoley) >> kEntryHoleyShift;
}

// Lines MARIA does not build still reach the screen: inside the display
// window with DMA off they show the background colour; above and below it the
// border, black unless CTRL asks for the background colour. Row 0 has no
// scanline of its own and shows the border like row 1.
void paint_undrawn_row() {
  const uint8_t ctrl = memory[kCtrlAddress];
  const bool colour_kill = (ctrl & kCtrlColourKill) != 0;
  const int n = maria_scanline;
  if (n >= kMariaFirstScanline && n <= maria_last_drawn_scanline()) {
    if (!maria_dmaon) fill_row(n, maria_backcolor, colour_kill);
    return;
  }
  const int border = (ctrl & kCtrlBackgroundBorder) ? maria_backcolor : kBlack;
  fill_row(n, border, colour_kill);
  if (n == 1) fill_row(0, border, colour_kill);
}

void write_ctrl(uint8_t data) {
  log_error("MARIA CTRL=%x\n", data);
  if ((data & kCtrlDmaBits) == kCtrlDmaOn) {
    maria_dmaon_pending = 1;
  } else {
    maria_dmaon = 0;
    maria_dmaon_pending = 0;
  }
}

}  // namespace

void maria_decode_header(unsigned dl, MariaHeader* header) {
  const uint8_t mode_byte = image(dl + 1);
  header->extended = (mode_byte & kExtendedMask) == kExtendedMark;
  uint8_t palette_width;
  if (header->extended) {
    header->write_mode_1 = (mode_byte & kHeaderWriteMode) != 0;
    header->indirect = (mode_byte & kHeaderIndirect) != 0;
    palette_width = image(dl + 3);
    header->hpos = image(dl + 4);
    header->size = kExtendedHeaderSize;
  } else {
    header->write_mode_1 = false;
    header->indirect = false;
    palette_width = mode_byte;
    header->hpos = image(dl + 3);
    header->size = kStandardHeaderSize;
  }
  header->data_addr = image(dl) | (image(dl + 2) << 8);
  header->palette = palette_width >> kPaletteShift;
  header->width = kMaxObjectWidth - (palette_width & kWidthMask);
}

bool maria_header_ends_list(unsigned dl) { return image(dl + 1) == 0; }

void MARIA_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  const uint32_t r = offset & kRegisterMask;
  if ((r & 3) != 0) {
    maria_palette[r >> 2][r & 3] = data;
  } else if (r == kBackgrnd) {
    maria_backcolor = data;
  } else if (r == kWsync) {
    maria_wsync = 1;
    m6502_release_slice();
  } else if (r == kCharbase) {
    maria_charbase = data << 8;
  } else if (r == kCtrl) {
    write_ctrl(data);
  }
  memory[kRegisterImage + r] = data;
}

uint8_t MARIA_r(uint32_t offset, MemoryReadByte*) {
  const uint32_t r = offset & kRegisterMask;
  if (r == kMstat) {
    const bool visible =
        maria_scanline >= kMariaFirstScanline &&
        maria_scanline <= kLastVisibleScanline + (maria_pal_tv ? kMariaPalExtraLines : 0);
    return visible ? 0x00 : kMstatVblank;
  }
  log_error("undefined MARIA read %x\n", r);
  return memory[kRegisterImage + r];
}

int maria_scanlines_per_frame() { return maria_pal_tv ? kMariaPalScanlines : kMariaNtscScanlines; }

int maria_frames_per_second() { return maria_pal_tv ? 50 : 60; }

int maria_last_drawn_scanline() {
  return kMariaLastDrawnScanline + (maria_pal_tv ? kMariaPalExtraLines : 0);
}

int maria_window_first_row(int first_line) {
  return first_line + (maria_pal_tv ? kMariaPalExtraLines / 2 : 0);
}

void init_MARIA() {
  std::memset(maria_frame, 0, sizeof maria_frame);
  std::memset(maria_palette, 0, sizeof maria_palette);
  maria_write_mode = 0;
  maria_scanline = 0;
  maria_dmaon = 0;
  maria_dll = 0;
  maria_dmaon_pending = 0;
  maria_dli = 0;
  maria_wsync = 0;
}

void maria_draw_scanline() {
  const uint8_t ctrl = memory[kCtrlAddress];
  const int read_mode = ctrl & kCtrlReadMode;
  const bool kangaroo = (ctrl & kCtrlKangaroo) != 0;
  const bool wide_chars = (ctrl & kCtrlWideChars) != 0;
  std::memset(line_ram, 0, sizeof line_ram);
  unsigned dl = maria_dl & kAddressMask;
  for (int headers = 0; headers < kMariaMaxHeadersPerScanline && !maria_header_ends_list(dl);
       ++headers) {
    MariaObject object;
    dl = (dl + read_header(dl, &object)) & kAddressMask;
    if (read_mode == kReadUndefined) {
      log_error("Undefined mode: %x\n", read_mode | maria_write_mode);
      continue;
    }
    draw_header_object(object, line_write(maria_write_mode, object.palette, kangaroo), wide_chars);
  }
  show_line_ram(maria_frame[maria_scanline], read_mode, (ctrl & kCtrlColourKill) != 0);
}

void a7800_interrupt() {
  ++maria_scanline;
  if (maria_scanline == kMariaFirstScanline && (maria_dmaon_pending || maria_dmaon)) {
    maria_dmaon = 1;
    maria_dmaon_pending = 0;
    maria_dll = (memory[kDpphAddress] << 8) | memory[kDpplAddress];
    load_dll_entry(maria_dll);
  }
  if (maria_scanline >= kMariaFirstScanline && maria_dmaon) {
    if (maria_scanline <= maria_last_drawn_scanline() && frame_skip == 0) maria_draw_scanline();
    if (maria_offset == 0) {
      maria_dll = (maria_dll + kEntrySize) & kAddressMask;
      load_dll_entry(maria_dll);
    } else {
      --maria_offset;
    }
  }
  if (frame_skip == 0) paint_undrawn_row();
}

MariaLineDma maria_line_dma() {
  const int line = maria_scanline + 1;
  if (line < kMariaFirstScanline || line > maria_scanlines_per_frame()) return {};
  unsigned entry;
  int offset;
  bool dli = false;
  if (line == kMariaFirstScanline) {
    if (!maria_dmaon && !maria_dmaon_pending) return {};
    // The frame's first entry is fetched as this DMA starts; its flag counts
    // like any other entry's.
    entry = (memory[kDpphAddress] << 8) | memory[kDpplAddress];
    dli = (image(entry) & kEntryDli) != 0;
    offset = image(entry) & kEntryOffset;
  } else {
    if (!maria_dmaon) return {};
    entry = maria_dll;
    offset = maria_offset;
  }
  const unsigned dl = line == kMariaFirstScanline ? (image(entry + 1) << 8) | image(entry + 2) : maria_dl;
  // The zone's last line fetches the next entry as the DMA ends.
  if (offset == 0) dli = dli || (image(entry + kEntrySize) & kEntryDli) != 0;
  MariaLineDma dma;
  dma.dli = dli;
  if (line <= maria_last_drawn_scanline()) {
    const bool wide_chars = (memory[kCtrlAddress] & kCtrlWideChars) != 0;
    const int maria_cycles = maria_list_dma_cycles(dl & kAddressMask, wide_chars);
    dma.cpu_cycles = std::min((maria_cycles + kMariaCyclesPerCpuCycle - 1) / kMariaCyclesPerCpuCycle,
                              kMariaMostDmaCpuCycles);
  }
  return dma;
}

int maria_list_dma_cycles(unsigned dl, bool wide_chars) {
  int cycles = kMariaDmaStartup + kMariaDmaShutdown;
  for (int headers = 0; headers < kMariaMaxHeadersPerScanline && !maria_header_ends_list(dl);
       ++headers) {
    const uint8_t mode_byte = image(dl + 1);
    const bool extended = (mode_byte & kExtendedMask) == kExtendedMark;
    const bool indirect = extended && (mode_byte & kHeaderIndirect) != 0;
    const uint8_t palette_width = extended ? image(dl + 3) : mode_byte;
    const int width = kMaxObjectWidth - (palette_width & kWidthMask);
    const int size = extended ? kExtendedHeaderSize : kStandardHeaderSize;
    cycles += size * kMariaRamRead;
    if (!indirect) {
      cycles += width * kMariaRomRead;
    } else {
      // The character's number, then one graphics byte, or two for wide ones.
      cycles += width * (kMariaRomRead + (wide_chars ? 2 : 1) * kMariaRomRead);
    }
    dl = (dl + size) & kAddressMask;
  }
  return cycles;
}

void maria_save_state(StateWriter* w) {
  state_begin_section(w, "MARI");
  state_put_int(w, maria_backcolor);
  for (const auto& colours : maria_palette)
    for (int colour : colours) state_put_int(w, colour);
  state_put_u32(w, maria_charbase);
  state_put_int(w, maria_dmaon);
  state_put_int(w, maria_dmaon_pending);
  state_put_int(w, maria_scanline);
  state_put_u32(w, maria_dll);
  state_put_u32(w, maria_dl);
  state_put_int(w, maria_offset);
  state_put_int(w, maria_holey);
  state_put_int(w, maria_dli);
  state_put_int(w, maria_wsync);
  state_put_int(w, maria_write_mode);
  state_put_int(w, maria_pal_tv);
  state_end_section(w);
}

void maria_save_frame(StateWriter* w) {
  state_begin_section(w, "FRAM");
  state_put_bytes(w, maria_frame, sizeof maria_frame);
  state_end_section(w);
}

void maria_load_state(StateReader* r) {
  if (!state_open_section(r, "MARI")) return;
  maria_backcolor = state_get_int(r) & 0xFF;
  for (auto& colours : maria_palette)
    for (int& colour : colours) colour = state_get_int(r) & 0xFF;
  maria_charbase = state_get_u32(r) & 0xFF00;
  maria_dmaon = state_get_int(r) != 0;
  maria_dmaon_pending = state_get_int(r) != 0;
  maria_scanline = state_get_int(r);
  maria_dll = state_get_u32(r) & kAddressMask;
  maria_dl = state_get_u32(r) & kAddressMask;
  maria_offset = state_get_int(r);
  maria_holey = state_get_int(r);
  maria_dli = state_get_int(r) & kEntryDli;
  maria_wsync = state_get_int(r) != 0;
  maria_write_mode = state_get_int(r) & kWriteModeBit;
  maria_pal_tv = state_get_int(r) != 0;
  // The scanline is a row of the frame, the offset and holey mode index tables.
  if (maria_scanline < 0 || maria_scanline > kMariaPalScanlines || maria_offset < 0 ||
      maria_offset > kEntryOffset || maria_holey < 0 || maria_holey > 3)
    state_reject(r);
  state_close_section(r);
}

void maria_load_frame(StateReader* r) {
  if (!state_open_section(r, "FRAM")) return;
  state_get_bytes(r, maria_frame, sizeof maria_frame);
  state_close_section(r);
}
