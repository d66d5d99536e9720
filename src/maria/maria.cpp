#include "maria/maria.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "log/error_log.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/m6502.h"
#include "state/state_io.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MariaState maria;
uint8_t maria_frame[kMariaHeight][kMariaWidth];

namespace {

// MARIA sees the 64 KB image through 16-bit addresses that wrap at 0xFFFF.
constexpr unsigned kAddressMask = 0xFFFF;

// A register's number is the low five bits of its address.
constexpr uint32_t kRegisterMask = kMariaRegisters - 1;

// A colour number: hue in bits 7-4, luminance in bits 3-0. Without the colour
// burst only the luminance reaches the screen, as the grey of hue 0.
constexpr uint8_t kLuminanceBits = 0x0F;
constexpr uint8_t kBlack = 0x00;

constexpr uint8_t kMstatVblank = 0x80;
constexpr int kLastVisibleScanline = 257;  // MSTAT reads 0 from 16 to here (NTSC)

// Display-list header, byte 1.
constexpr uint8_t kExtendedMask = 0x5F;
constexpr uint8_t kExtendedMark = 0x40;
constexpr uint8_t kHeaderWriteMode = 0x80;
constexpr uint8_t kHeaderIndirect = 0x20;
constexpr int kWriteMode1Bit = 4;      // write mode 1 beside the read mode, as logged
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

// The frame's lines on this console's TV standard, for the steps of every
// line (the exported functions say the same to the rest of the machine).
int scanlines_per_frame() { return maria.pal ? kMariaPalScanlines : kMariaNtscScanlines; }
int last_drawn_scanline() { return kMariaLastDrawnScanline + (maria.pal ? kMariaPalExtraLines : 0); }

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

// What a graphics byte leaves in the cells it writes, its palette bits
// included, and 0 in those it leaves alone; for each palette of a header,
// by write mode (0, then 1): a run that writes no zeros merges each byte
// with one look-up.
struct MergedValues {
  Cells value[2][kMariaPalettes][256];
};
constexpr MergedValues make_merged_values() {
  MergedValues m{};
  for (int mode = 0; mode < 2; ++mode) {
    const CellWrite& w = mode == 0 ? kWriteMode0 : kWriteMode4;
    const Cells covered = mode == 0 ? cells_of({1, 1, 1, 1}) : cells_of({1, 1, 0, 0});
    for (int p = 0; p < kMariaPalettes; ++p) {
      const Cells palette_bits = static_cast<Cells>((mode == 0 ? p : p & 4) << kCellPaletteShift) * covered;
      for (int d = 0; d < 256; ++d) m.value[mode][p][d] = (w.cells[d] | palette_bits) & w.written[d];
    }
  }
  return m;
}
constexpr MergedValues kMergedValues = make_merged_values();

// Cells past the last let a span write a whole word at cell 254 or 255 of a
// write mode that covers two, and a run merged eight bytes at a time write
// back the cells after its end as they were: the spare cells take no data.
constexpr int kLineSpareCells = 32;
uint8_t line_ram[kLineCells + kLineSpareCells];

// Each line starts with every cell 0. Only the shown cells need it: every
// write merges each cell on its own, so what cells 160-255 hold from an
// earlier line never reaches a shown one.
void clear_line_ram() { std::memset(line_ram, 0, kVisibleCells); }

// One display-list object, decoded from its header.
struct MariaObject {
  unsigned data_addr;
  uint8_t cell;      // hpos: the first cell it writes
  int width;         // data bytes, 1-32
  int palette;       // 0-7
  bool indirect;     // data bytes are character numbers
};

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

LineWrite line_write(bool write_mode_1, int palette, bool kangaroo) {
  const bool four_cells = !write_mode_1;
  const Cells covered = four_cells ? kFourCells : kTwoCells;
  const Cells palette_bits = (four_cells ? palette : palette & 4) << kCellPaletteShift;
  return {four_cells ? &kWriteMode0 : &kWriteMode4, palette_bits * covered,
          kangaroo ? 0xFF * covered : 0};
}

[[gnu::always_inline]] inline void merge_cells(uint8_t* at, uint8_t d, const LineWrite& w) {
  const Cells value = w.table->cells[d] | w.palette_bits;
  const Cells written = w.table->written[d] | w.always_written;
  Cells old;
  std::memcpy(&old, at, sizeof old);
  const Cells merged = (old & ~written) | (value & written);
  std::memcpy(at, &merged, sizeof merged);
}

[[gnu::always_inline]] inline void write_cells(uint8_t cell, uint8_t d, const LineWrite& w) {
  if (cell <= kLineCells - 4) {
    merge_cells(line_ram + cell, d, w);
    return;
  }
  const Cells value = w.table->cells[d] | w.palette_bits;
  const Cells written = w.table->written[d] | w.always_written;
  const auto values = std::bit_cast<std::array<uint8_t, 4>>(value);
  const auto writes = std::bit_cast<std::array<uint8_t, 4>>(written);
  for (int k = 0; k < 4; ++k) {
    if (writes[k]) line_ram[static_cast<uint8_t>(cell + k)] = values[k];
  }
}

// kIndirect: the data bytes are character numbers; kBytes: graphics bytes
// per data byte (two for wide characters); kPaged: read through MARIA's page
// table, for a cartridge whose banks are not simply the image. Every byte is
// taken on its own: addresses may wrap at 0xFFFF, cross pages or holes, and
// cells wrap at 255.
template <bool kIndirect, int kBytes, bool kPaged>
void draw_object_bytewise(const MariaObject& object, const LineWrite& w) {
  // The pages are MARIA's view of the cartridge, banks as they are now.
  const uint8_t* pages[16];
  if constexpr (kPaged)
    for (int p = 0; p < 16; ++p) pages[p] = cart_slot.maria_page[p];
  const uint8_t* const mem = memory;
  auto mem_at = [&](unsigned address) __attribute__((always_inline)) {
    if constexpr (kPaged) return pages[address >> 12][address & 0xFFF];
    return mem[address];
  };
  const unsigned charbase = maria.registers[kMariaCharbase] << 8;
  const unsigned line = static_cast<unsigned>(maria.offset) << 8;
  const unsigned holey_mask = kHoleyMasks[maria.holey & 3];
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

// Where the bytes of [first, last] are, as one run of MARIA's view: null when
// they wrap at 0xFFFF or cross from one 4 KB page to the next.
const uint8_t* run_in_view(unsigned first, unsigned last, bool paged) {
  if (last > kAddressMask || (first >> 12) != (last >> 12)) return nullptr;
  return paged ? cart_slot.maria_page[first >> 12] + (first & 0xFFF) : memory + first;
}

// How holey DMA treats every address of [first, last] when it treats them
// all alike: each mask's bits lie at 11 and above, so a run whose bits 11-15
// do not change is all holes or has none.
enum class Holes { kNone, kAll, kSome };
Holes holes_in(unsigned first, unsigned last) {
  const unsigned mask = kHoleyMasks[maria.holey & 3];
  if (mask > kAddressMask) return Holes::kNone;
  if ((first >> 11) != (last >> 11)) return Holes::kSome;
  return (first & mask) == mask ? Holes::kAll : Holes::kNone;
}

// The write of a run, held in locals: the line RAM's bytes may alias
// anything, and the compiler would fetch the tables again after every store.
template <bool kKangaroo>
struct RunWrite {
  const Cells* cells;
  const Cells* written;
  const Cells* merged_values;  // without kangaroo mode: value & written, one look-up
  Cells palette_bits;
  Cells always_written;

  RunWrite(const LineWrite& w, int palette)
      : cells(w.table->cells), written(w.table->written),
        merged_values(kMergedValues.value[w.table == &kWriteMode4][palette]), palette_bits(w.palette_bits),
        always_written(w.always_written) {}

  [[gnu::always_inline]] void merge(uint8_t* at, uint8_t d) const {
    Cells old;
    std::memcpy(&old, at, sizeof old);
    Cells merged;
    if constexpr (kKangaroo) {
      merged = (old & ~always_written) | ((cells[d] | palette_bits) & always_written);
    } else {
      merged = (old & ~written[d]) | merged_values[d];
    }
    std::memcpy(at, &merged, sizeof merged);
  }
};

// The run of graphics bytes of a direct object, or of the character numbers
// of an indirect one, read straight where no byte wraps, crosses a page or a
// hole boundary and no cell passes 255. Transparent bytes write nothing.
template <int kStep, bool kKangaroo>
void write_direct_span(const uint8_t* from, int bytes, uint8_t* to, const LineWrite& line_write, int palette) {
  const RunWrite<kKangaroo> w(line_write, palette);
#pragma GCC unroll 4
  for (int x = 0; x < bytes; ++x, to += kStep) {
    const uint8_t d = from[x];
    if (!kKangaroo && d == 0) continue;
    w.merge(to, d);
  }
}

template <int kStep, int kBytes, bool kKangaroo>
void write_indirect_span(const uint8_t* chars, int width, const uint8_t* graphics, uint8_t* to,
                         const LineWrite& line_write, int palette) {
  const RunWrite<kKangaroo> w(line_write, palette);
  for (int x = 0; x < width; ++x) {
    const uint8_t* g = graphics + chars[x];
    for (int b = 0; b < kBytes; ++b, to += kStep) {
      const uint8_t d = g[b];
      if (!kKangaroo && d == 0) continue;
      w.merge(to, d);
    }
  }
}

template <int kStep, bool kKangaroo>
void write_span(const uint8_t* data, int width, const uint8_t* graphics, int bytes, uint8_t cell,
                const LineWrite& w, int palette) {
  uint8_t* to = line_ram + cell;
  if (graphics == nullptr) {
    write_direct_span<kStep, kKangaroo>(data, width, to, w, palette);
  } else if (bytes == 2) {
    write_indirect_span<kStep, 2, kKangaroo>(data, width, graphics, to, w, palette);
  } else {
    write_indirect_span<kStep, 1, kKangaroo>(data, width, graphics, to, w, palette);
  }
}

// Draws `object` as one run when its bytes allow; false when they must be
// taken one by one.
bool draw_object_run(const MariaObject& object, const LineWrite& w, bool wide_chars, bool paged) {
  const bool kangaroo = w.always_written != 0;
  const int step = w.table->cells_per_byte;
  const int bytes = object.indirect && wide_chars ? 2 : 1;
  if (object.cell + object.width * bytes * step > kLineCells) return false;
  const unsigned line = static_cast<unsigned>(maria.offset) << 8;
  const unsigned data_first = object.data_addr + (object.indirect ? 0 : line);
  const uint8_t* data = run_in_view(data_first, data_first + object.width - 1, paged);
  if (data == nullptr) return false;
  const uint8_t* graphics = nullptr;
  Holes holes;
  if (object.indirect) {
    const unsigned base = (maria.registers[kMariaCharbase] << 8) + line;
    const unsigned last = base + 0xFF + bytes - 1;
    graphics = run_in_view(base, last, paged);
    if (graphics == nullptr) return false;
    holes = holes_in(base, last);
  } else {
    holes = holes_in(data_first, data_first + object.width - 1);
  }
  if (holes == Holes::kSome) return false;
  if (holes == Holes::kAll) return !kangaroo;  // zeros, transparent but in kangaroo mode
  if (step == 4) {
    if (kangaroo) write_span<4, true>(data, object.width, graphics, bytes, object.cell, w, object.palette);
    else write_span<4, false>(data, object.width, graphics, bytes, object.cell, w, object.palette);
  } else {
    if (kangaroo) write_span<2, true>(data, object.width, graphics, bytes, object.cell, w, object.palette);
    else write_span<2, false>(data, object.width, graphics, bytes, object.cell, w, object.palette);
  }
  return true;
}

template <bool kPaged>
void draw_object_from(const MariaObject& object, const LineWrite& w, bool wide_chars) {
  if (!object.indirect) {
    draw_object_bytewise<false, 1, kPaged>(object, w);
  } else if (wide_chars) {
    draw_object_bytewise<true, 2, kPaged>(object, w);
  } else {
    draw_object_bytewise<true, 1, kPaged>(object, w);
  }
}

void draw_header_object(const MariaObject& object, const LineWrite& w, bool wide_chars) {
  const bool paged = !cart_slot.in_memory;
  if (draw_object_run(object, w, wide_chars, paged)) return;
  if (paged) {
    draw_object_from<true>(object, w, wide_chars);
  } else {
    draw_object_from<false>(object, w, wide_chars);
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
    return shown(maria.registers[c == 0 ? kMariaBackgrnd : maria_colour_register(p, c)], colour_kill);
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

// How a line is shown: the pairs of every cell pattern, and for colour sets
// that last the quads of every two neighbouring cells, which show a row four
// positions a step. Programs change colours zone by zone through
// display-list interrupts and come back to the same sets zone after zone and
// frame after frame, so the tables are kept for several sets, each found by
// what it was made from: the colours its read mode shows, after colour kill,
// with the read mode and colour kill. colour_generation counts the writes
// that changed BACKGRND or a palette colour (and resets and state loads), so
// a line tells whether the colours are still those of the set shown last
// with one comparison.
// It counts in its bits above CTRL's, so that with CTRL's bits in its low
// byte it says in one word what a set of tables was found for.
constexpr uint64_t kColourGenerationStep = 0x100;
uint64_t colour_generation = 0;

bool colour_register(uint32_t r) { return r == kMariaBackgrnd || (r & 3) != 0; }

// The quads are indexed by two cells' bytes as the 16-bit word they make in
// the line RAM, either byte below 32.
constexpr int kQuadIndices = (kCellPatterns - 1) * 0x101 + 1;
// Lines shown with the same pairs before their quads are made: making them
// costs about what showing four lines four positions a step saves.
constexpr int kLinesBeforeQuads = 4;

constexpr uint8_t kShowBits = kMariaCtrlColourKill | kMariaCtrlReadMode;
constexpr int kShowModes = 8;  // read mode and colour kill, as show_mode() numbers them

int show_mode(uint8_t ctrl) { return (ctrl & kMariaCtrlReadMode) | ((ctrl & kMariaCtrlColourKill) ? 4 : 0); }

// For each read mode and colour kill, the bits of each register that reach
// the picture, eight registers to a word as the registers lie in memory:
// 320A/320C shows only colour 2 of each palette, 320B/320D only palettes 0
// and 4, colour kill only the luminance.
constexpr int kKeyWords = kMariaRegisters / 8;
constexpr auto kShownBits = [] {
  std::array<std::array<uint64_t, kKeyWords>, kShowModes> masks{};
  for (int mode = 0; mode < kShowModes; ++mode) {
    const int read_mode = mode & 3;
    const uint64_t bits = (mode & 4) ? kLuminanceBits : 0xFF;
    for (int r = 0; r < kMariaRegisters; ++r) {
      const int p = r >> 2;
      const int c = r & 3;
      bool shown_here = r == kMariaBackgrnd;
      if (c != 0) {
        if (read_mode == kRead320AC) shown_here = c == 2;
        else if (read_mode == kRead320BD) shown_here = (p & 3) == 0;
        else shown_here = true;
      }
      const int shift = 8 * (std::endian::native == std::endian::little ? r % 8 : 7 - r % 8);
      if (shown_here) masks[mode][r / 8] |= bits << shift;
    }
  }
  return masks;
}();

// What a set of tables is made from: the registers as kShownBits leaves
// them, and CTRL's read mode and colour-kill bits.
struct ShowKey {
  uint64_t colours[kKeyWords];
  uint8_t ctrl;

  friend bool operator==(const ShowKey&, const ShowKey&) = default;
};

ShowKey show_key(uint8_t ctrl) {
  ShowKey key{};
  std::memcpy(key.colours, maria.registers, sizeof key.colours);
  const auto& mask = kShownBits[show_mode(ctrl)];
  for (int w = 0; w < kKeyWords; ++w) key.colours[w] &= mask[w];
  key.ctrl = ctrl;
  return key;
}

struct RowShow {
  ShowKey key{{}, 0xFF};     // 0xFF in key.ctrl: nothing made yet
  uint32_t last_used = 0;    // show_clock when last found
  int lines = 0;             // lines shown with these pairs
  bool quads_made = false;
  uint16_t pairs[kCellPatterns];
  uint32_t quads[kQuadIndices];
};
// Sets kept; the one found least recently goes when a new one is made. A
// frame that cycles through more sets than are kept finds none of them
// again, so there is room to spare over the nine to twelve sets the demo
// shows a frame.
constexpr int kRowShows = 16;
RowShow row_shows[kRowShows];
uint32_t show_clock = 0;

void make_quads(RowShow* show) {
  uint32_t low[kCellPatterns];
  for (int first = 0; first < kCellPatterns; ++first) low[first] = show->pairs[first];
  for (int second = 0; second < kCellPatterns; ++second) {
    const uint32_t high = static_cast<uint32_t>(show->pairs[second]) << 16;
    uint32_t* __restrict quads = show->quads + (second << 8);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (int first = 0; first < kCellPatterns; ++first) quads[first] = low[first] | high;
  }
  show->quads_made = true;
}

// A colour generation and CTRL's read mode and colour-kill bits, as one
// word; CTRL bits 0xFF never occur.
constexpr uint64_t kFoundForNothing = 0xFF;
uint64_t found_for(uint64_t generation, uint8_t ctrl) { return generation | ctrl; }

// The sets shown last, each with the colour generation and CTRL bits it
// was found for: programs switch read modes between zones and back without
// touching the colours.
struct RowShowFound {
  uint64_t found_for = kFoundForNothing;  // found_for(): the colour generation and CTRL bits
  RowShow* show = nullptr;
};
RowShowFound row_shows_found[2];
int row_show_found_last = 0;  // the one shown last

// The kept set for the colours and CTRL bits as they are now, made in place
// of the least recently found one if no set has them.
RowShow& find_row_show(uint8_t ctrl) {
  const ShowKey key = show_key(ctrl);
  RowShow* oldest = &row_shows[0];
  RowShow* found = nullptr;
  for (RowShow& show : row_shows) {
    if (show.key == key) {
      found = &show;
      break;
    }
    if (show.last_used < oldest->last_used) oldest = &show;
  }
  if (!found) {
    found = oldest;
    // It no longer holds what the sets shown last were found for.
    for (RowShowFound& before : row_shows_found) {
      if (before.show == found) before = RowShowFound{};
    }
    found->key = key;
    cell_pairs(ctrl & kMariaCtrlReadMode, (ctrl & kMariaCtrlColourKill) != 0, found->pairs);
    found->lines = 0;
    found->quads_made = false;
  }
  found->last_used = ++show_clock;
  return *found;
}

RowShow& row_show_for(uint8_t ctrl) {
  const uint64_t now = found_for(colour_generation, ctrl);
  for (int k = 0; k < 2; ++k) {
    const int n = row_show_found_last ^ k;
    if (row_shows_found[n].found_for == now) {
      row_show_found_last = n;
      return *row_shows_found[n].show;
    }
  }
  row_show_found_last ^= 1;
  RowShowFound& found = row_shows_found[row_show_found_last];
  found.show = &find_row_show(ctrl);
  found.found_for = now;
  return *found.show;
}

void show_line_ram(uint8_t* row, uint8_t ctrl) {
  RowShow& show = row_show_for(ctrl & kShowBits);
  if (!show.quads_made && ++show.lines >= kLinesBeforeQuads) make_quads(&show);
  if (!show.quads_made) {
#pragma GCC unroll 8
    for (int cell = 0; cell < kVisibleCells; ++cell) std::memcpy(row + 2 * cell, &show.pairs[line_ram[cell]], 2);
    return;
  }
#pragma GCC unroll 8
  for (int cell = 0; cell < kVisibleCells; cell += 2) {
    uint16_t cells;
    std::memcpy(&cells, line_ram + cell, sizeof cells);
    std::memcpy(row + 2 * cell, &show.quads[cells], sizeof show.quads[0]);
  }
}

void fill_row(int y, int colour, bool colour_kill) {
  if (y < 0 || y >= kMariaHeight) return;
  std::memset(maria_frame[y], shown(colour, colour_kill), kMariaWidth);
}

void load_dll_entry(unsigned address) {
  const uint8_t control = image(address);
  maria.dl = static_cast<uint16_t>((image(address + 1) << 8) | image(address + 2));
  maria.offset = control & kMariaEntryOffset;
  maria.holey = (control & kMariaEntryHoley) >> kMariaEntryHoleyShift;
}

// Lines MARIA does not build still reach the screen: inside the display
// window with DMA off they show the background colour; above and below it the
// border, black unless CTRL asks for the background colour. Row 0 has no
// scanline of its own and shows the border like row 1.
void paint_undrawn_row() {
  const uint8_t ctrl = maria.registers[kMariaCtrl];
  const uint8_t background = maria.registers[kMariaBackgrnd];
  const bool colour_kill = (ctrl & kMariaCtrlColourKill) != 0;
  const int n = maria.scanline;
  if (n >= kMariaFirstScanline && n <= last_drawn_scanline()) {
    if (!maria.line_dma) fill_row(n, background, colour_kill);
    return;
  }
  const int border = (ctrl & kMariaCtrlBackgroundBorder) ? background : kBlack;
  fill_row(n, border, colour_kill);
  if (n == 1) fill_row(0, border, colour_kill);
}

void write_ctrl(uint8_t data) {
  if ((data & kMariaCtrlDmaBits) == kMariaCtrlDmaOn) {
    maria.dma_armed = true;
  } else {
    maria.dma_on = false;
    maria.dma_armed = false;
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

uint16_t maria_dll_start() {
  return static_cast<uint16_t>((maria.registers[kMariaDpph] << 8) | maria.registers[kMariaDppl]);
}

void maria_write(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  const uint32_t r = offset & kRegisterMask;
  if (colour_register(r) && maria.registers[r] != data) colour_generation += kColourGenerationStep;
  maria.registers[r] = data;
  if (r == kMariaWsync) {
    maria.wsync = true;
    m6502_release_slice();
  } else if (r == kMariaCtrl) {
    write_ctrl(data);
  }
}

uint8_t maria_read(uint32_t offset, MemoryReadByte*) {
  const uint32_t r = offset & kRegisterMask;
  if (r == kMariaMstat) {
    const bool visible =
        maria.scanline >= kMariaFirstScanline &&
        maria.scanline <= kLastVisibleScanline + (maria.pal ? kMariaPalExtraLines : 0);
    return visible ? 0x00 : kMstatVblank;
  }
  log_error("undefined MARIA read %x\n", r);
  return maria.registers[r];
}

int maria_scanlines_per_frame() { return scanlines_per_frame(); }

int maria_frames_per_second() { return maria.pal ? 50 : 60; }

int maria_last_drawn_scanline() { return last_drawn_scanline(); }

int maria_window_first_row(int first_line) {
  return first_line + (maria.pal ? kMariaPalExtraLines / 2 : 0);
}

void maria_reset() {
  const bool pal = maria.pal;
  maria = MariaState{};
  maria.pal = pal;
  colour_generation += kColourGenerationStep;
  maria.draw_frame = true;
  std::memset(maria_frame, 0, sizeof maria_frame);
}

namespace {

// Where MARIA reads a byte decides how long the read takes: the console's
// own RAM (0x1800-0x27FF, seen again at 0x2800-0x3FFF, 0x0040-0x00FF and
// 0x0140-0x01FF) answers in two of its cycles; every other address is
// served on the cartridge port, which MARIA gives three so that the slow
// ROMs cartridges are built with keep up; RAM on a cartridge, or the RIOT,
// looks no different to it from there.
int read_cycles(unsigned address) {
  address &= kAddressMask;
  if (address >= 0x1800 && address < 0x4000) return kMariaRamRead;
  if (address < 0x0200 && (address & 0xFF) >= 0x40) return kMariaRamRead;
  return kMariaRomRead;
}

int header_cycles(unsigned dl, int size) {
  int cycles = 0;
  for (int i = 0; i < size; ++i) cycles += read_cycles(dl + i);
  return cycles;
}

// What one line's DMA reads, in the order it reads it, with the time each
// read takes; objects are written into the line RAM as they are read when
// `draw` is set. Reads must end kMariaDmaShutdown cycles before the line's
// DMA time does: what would be read later is not, and the list ends there.
struct ListWalk {
  int read_end;        // reads must be done by this many cycles after the start
  bool wide_chars;
  bool draw;
  bool* write_mode_1;  // the write mode the walk leaves (the chip's, or a copy)
  int cycles;          // start-up and the reads so far
  bool out_of_time;
  // The line RAM is still to be cleared: a drawing walk clears it before it
  // writes, unless a kept line's cells take the place of all it shows.
  bool clear_pending;
};

void clear_line_ram_once(ListWalk* walk) {
  if (!walk->clear_pending) return;
  clear_line_ram();
  walk->clear_pending = false;
}

// The cycles one data byte of `object` costs: its graphics byte(s), and
// before them the character number when the object is indirect.
int unit_cycles(const MariaObject& object, int x, bool wide_chars) {
  const unsigned data = (object.data_addr + x) & kAddressMask;
  const unsigned line = static_cast<unsigned>(maria.offset) << 8;
  if (!object.indirect) return read_cycles(data + line);
  const unsigned graph = (image(data) | (maria.registers[kMariaCharbase] << 8)) + line;
  int cycles = read_cycles(data) + read_cycles(graph);
  if (wide_chars) cycles += read_cycles(graph + 1);
  return cycles;
}

// Which stretch of equally fast memory `address` lies in: the stretches end
// where the read time changes.
int read_stretch(unsigned address) {
  constexpr unsigned kChanges[] = {0x0040, 0x0100, 0x0140, 0x0200, 0x1800, 0x4000};
  constexpr int kLastStretch = 6;
  if (address >= 0x4000) return kLastStretch;  // the cartridge's space, where most lists and graphics are
  int stretch = 0;
  for (unsigned change : kChanges) stretch += address >= change ? 1 : 0;
  return stretch;
}

// Whether every address from `first` to `last` takes a read as long: none
// of the places where the read time changes lies between them.
bool same_read_cycles(unsigned first, unsigned last) {
  if (last > kAddressMask) return false;
  return read_stretch(first) == read_stretch(last);
}

// What each data byte of `object` costs when they all cost the same, the
// usual case; 0 when they may not.
int uniform_unit_cycles(const MariaObject& object, bool wide_chars) {
  const unsigned line = static_cast<unsigned>(maria.offset) << 8;
  const unsigned data_end = object.data_addr + object.width - 1;
  if (!object.indirect)
    return same_read_cycles(object.data_addr + line, data_end + line) ? read_cycles(object.data_addr + line) : 0;
  const unsigned graphics = (maria.registers[kMariaCharbase] << 8) + line;
  const unsigned graphics_end = graphics + 0xFF + (wide_chars ? 1 : 0);
  if (!same_read_cycles(object.data_addr, data_end) || !same_read_cycles(graphics, graphics_end)) return 0;
  return read_cycles(object.data_addr) + read_cycles(graphics) * (wide_chars ? 2 : 1);
}

// The data bytes of `object` read before time runs out; counts their cycles.
int units_in_time(const MariaObject& object, ListWalk* walk) {
  if (const int cost = uniform_unit_cycles(object, walk->wide_chars); cost > 0) {
    if (walk->cycles + object.width * cost <= walk->read_end) {
      walk->cycles += object.width * cost;
      return object.width;
    }
    const int units = (walk->read_end - walk->cycles) / cost;
    walk->cycles += units * cost;
    walk->out_of_time = units < object.width;
    return units;
  }
  for (int x = 0; x < object.width; ++x) {
    const int cost = unit_cycles(object, x, walk->wide_chars);
    if (walk->cycles + cost > walk->read_end) {
      walk->out_of_time = true;
      return x;
    }
    walk->cycles += cost;
  }
  return object.width;
}

// One header of a display list as the walk takes it.
struct ListEntry {
  MariaObject object;
  int header_cycles;   // reading the header
  bool extended;
  bool write_mode_1;
  // What take_plain_object asks of every line: a direct object whose data
  // starts in the cartridge's space, or an indirect one whose character
  // numbers lie on one 4 KB page and take as long to read each; and the
  // cycles of each of those bytes (graphics for a direct object, character
  // numbers for an indirect one).
  bool plain;
  int data_cycles;
};

ListEntry list_entry(const MariaHeader& header, int header_cycles) {
  ListEntry entry{{header.data_addr, static_cast<uint8_t>(header.hpos), header.width, header.palette,
                   header.indirect},
                  header_cycles,
                  header.extended,
                  header.write_mode_1,
                  !header.indirect && header.data_addr >= 0x4000,
                  kMariaRomRead};
  if (header.indirect) {
    const unsigned last = header.data_addr + header.width - 1;
    entry.plain = (header.data_addr >> 12) == (last >> 12) && same_read_cycles(header.data_addr, last);
    entry.data_cycles = read_cycles(header.data_addr);
  }
  return entry;
}

// The longest a list can run before the reads of a line's DMA must end,
// counting its headers alone: past that many headers (each costs 8 cycles
// or more) no walk goes on, whatever its objects cost.
constexpr int kMostTimedReads = maria_dma_read_end(kMariaCpuCyclesBeforeDma);
constexpr int kMostListEntries = (kMostTimedReads - kMariaDmaStartup) / 8 + 1;

// The display list of the zone under way, decoded once and taken again on
// every line of the zone while the bytes it was decoded from are what MARIA
// sees there: the program may rewrite its lists, or switch banks, at any
// moment, so each walk first compares those bytes with the copy kept here.
// One entry of a list all of whose entries are plain (take_plain_object),
// packed for walk_plan: what does not change from line to line.
struct PlanItem {
  uint16_t data;          // graphics before the line offset, or character numbers
  uint8_t cell;
  uint8_t width;
  uint8_t palette;
  uint8_t write_mode;     // 0 or 1 from an extended header; kWalkWriteMode from a standard one
  bool indirect;
  uint8_t data_cycles;    // per data byte: a graphics byte, or a character number
  // It reads no byte an earlier item does not read too (a row of the same
  // object, or part of one): the bytes a kept line read are the same for it
  // whenever they are for the earlier one.
  bool repeats;
  int fixed_cycles;       // the header and data_cycles of every data byte
};
constexpr uint8_t kWalkWriteMode = 2;

struct DecodedList {
  unsigned dl = 0;
  int bytes = 0;       // list bytes read from dl on: the headers and the end test
  uint8_t copy[kMostListEntries * kExtendedHeaderSize + 2];
  ListEntry entries[kMostListEntries];
  int count = 0;
  bool ended = false;  // the list's end header follows its last entry
  unsigned next = 0;   // the address after the last entry
  bool indirect = false;  // some entry is an indirect object
  // Every entry is plain, a direct one's graphics within one 256-byte
  // stretch at every line offset (no page, hole or read-time boundary in
  // between): plan[] holds them all, and their graphics stay below 0x10000
  // while the line offset is at most plan_offset_limit.
  bool planned = false;
  unsigned plan_offset_limit = 0;
  PlanItem plan[kMostListEntries];
  // For the lines whose walk takes the first n items whole: their reads'
  // cycles but the character graphics' (plan_reads[n]) and their characters
  // (plan_chars[n]); whether every object's cells stay short of 256 in any
  // write mode; and the write mode each item leaves, by the one the line
  // starts with.
  int plan_reads[kMostListEntries + 1];
  int plan_chars[kMostListEntries + 1];
  bool plan_fits = false;
  bool plan_modes[kMostListEntries][2];
  // The items that do not repeat an earlier one's reads, in order.
  uint8_t plan_unrepeated[kMostListEntries];
  int unrepeated = 0;
  bool valid = false;
  uint64_t generation = 0;  // counts the decodes, from 1
  uint16_t decoded_dll = 0; // the display-list-list entry of the zone it was decoded in
};
DecodedList decoded_list;
uint64_t list_generation = 0;

// Whether the `count` bytes at `a` and `b` are the same, eight at a time;
// a count past eight that is not a multiple of it ends with the last eight,
// some compared twice.
[[gnu::always_inline]] inline bool same_bytes(const uint8_t* a, const uint8_t* b, int count) {
  const auto word = [](const uint8_t* at) __attribute__((always_inline)) {
    uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (count >= 8) {
    const int last = count - 8;
    for (int k = 0; k < last; k += 8)
      if (word(a + k) != word(b + k)) return false;
    return word(a + last) == word(b + last);
  }
  for (int k = 0; k < count; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// Whether the `count` bytes from `address` on read as `copy` in MARIA's
// view, run by run of its 4 KB pages.
bool view_holds(unsigned address, const uint8_t* copy, int count) {
  while (count > 0) {
    const unsigned offset = address & 0xFFF;
    const int run = std::min(count, static_cast<int>(0x1000 - offset));
    if (std::memcmp(cart_slot.maria_page[address >> 12] + offset, copy, run) != 0) return false;
    address = (address + run) & kAddressMask;
    copy += run;
    count -= run;
  }
  return true;
}

// Whether entry i reads only data bytes an earlier entry of the same kind
// reads: graphics at the same line offset, or character numbers. A planned
// direct object's graphics lie in one 256-byte stretch at every offset, so
// the offset keeps one inside the other, holes and all.
bool reads_within_earlier(const DecodedList& list, int i) {
  const MariaObject& object = list.entries[i].object;
  for (int j = 0; j < i; ++j) {
    const MariaObject& earlier = list.entries[j].object;
    if (earlier.indirect == object.indirect && earlier.data_addr <= object.data_addr &&
        object.data_addr + object.width <= earlier.data_addr + earlier.width)
      return true;
  }
  return false;
}

void plan_list(DecodedList* list) {
  list->planned = true;
  list->plan_offset_limit = kAddressMask;
  list->plan_reads[0] = 0;
  list->plan_chars[0] = 0;
  list->plan_fits = true;
  bool modes[2] = {false, true};
  list->unrepeated = 0;
  for (int i = 0; i < list->count; ++i) {
    const ListEntry& entry = list->entries[i];
    const MariaObject& object = entry.object;
    PlanItem& item = list->plan[i];
    item = {static_cast<uint16_t>(object.data_addr),
            object.cell,
            static_cast<uint8_t>(object.width),
            static_cast<uint8_t>(object.palette),
            entry.extended ? static_cast<uint8_t>(entry.write_mode_1) : kWalkWriteMode,
            object.indirect,
            static_cast<uint8_t>(entry.data_cycles),
            reads_within_earlier(*list, i),
            entry.header_cycles + object.width * entry.data_cycles};
    if (!entry.plain) list->planned = false;
    if (!item.repeats) list->plan_unrepeated[list->unrepeated++] = static_cast<uint8_t>(i);
    list->plan_reads[i + 1] = list->plan_reads[i] + item.fixed_cycles;
    list->plan_chars[i + 1] = list->plan_chars[i] + (object.indirect ? object.width : 0);
    // Four cells a byte, two bytes a character at the most.
    if (object.cell + object.width * (object.indirect ? 2 : 1) * 4 > kLineCells) list->plan_fits = false;
    for (int start = 0; start < 2; ++start) {
      if (entry.extended) modes[start] = entry.write_mode_1;
      list->plan_modes[i][start] = modes[start];
    }
    if (!object.indirect) {
      if ((object.data_addr & 0xFF) + object.width > 0x100) list->planned = false;
      list->plan_offset_limit = std::min(list->plan_offset_limit, kAddressMask - (object.data_addr + object.width - 1));
    }
  }
}

// Decodes the list at `dl` up to its end header, or as far as any line's
// DMA time could take it.
[[gnu::noinline]] void decode_list(unsigned dl, DecodedList* list) {
  list->dl = dl;
  list->count = 0;
  list->ended = false;
  list->indirect = false;
  int bytes = 0;
  int cycles = kMariaDmaStartup;  // the headers' alone
  while (list->count < kMostListEntries && cycles <= kMostTimedReads) {
    if (maria_header_ends_list(dl)) {
      list->ended = true;
      bytes += 2;
      break;
    }
    MariaHeader header;
    maria_decode_header(dl, &header);
    ListEntry& entry = list->entries[list->count++];
    entry = list_entry(header, header_cycles(dl, header.size));
    cycles += entry.header_cycles;
    list->indirect |= header.indirect;
    bytes += header.size;
    dl = (dl + header.size) & kAddressMask;
  }
  list->next = dl;
  list->bytes = bytes;
  for (int i = 0; i < bytes; ++i) list->copy[i] = image(list->dl + i);
  plan_list(list);
  list->valid = true;
  list->generation = ++list_generation;
  list->decoded_dll = maria.dll;
}

// Whether the list at `dl` is what `list` was decoded from. Most lists lie
// on one 4 KB page, compared in one step.
[[gnu::always_inline]] inline bool list_holds(const DecodedList& list, unsigned dl) {
  if (!list.valid || list.dl != dl) return false;
  const unsigned offset = dl & 0xFFF;
  if (offset + list.bytes <= 0x1000)
    return std::memcmp(cart_slot.maria_page[dl >> 12] + offset, list.copy, list.bytes) == 0;
  return view_holds(dl, list.copy, list.bytes);
}

[[gnu::always_inline]] inline const DecodedList& list_at(unsigned dl) {
  DecodedList& list = decoded_list;
  if (!list_holds(list, dl)) decode_list(dl, &list);
  return list;
}

// The walk's step for one header: its read, then its object's data as far as
// time allows, written into the line RAM when the walk draws. False once
// time has run out.
bool take_entry(const ListEntry& entry, ListWalk* walk, int read_mode, bool kangaroo) {
  if (walk->cycles + entry.header_cycles > walk->read_end) {
    walk->out_of_time = true;
    return false;
  }
  walk->cycles += entry.header_cycles;
  if (entry.extended) *walk->write_mode_1 = entry.write_mode_1;
  MariaObject object = entry.object;
  object.width = units_in_time(object, walk);
  if (walk->draw) {
    if (read_mode == kReadUndefined) {
      log_error("Undefined mode: %x\n", read_mode | (*walk->write_mode_1 ? kWriteMode1Bit : 0));
    } else if (object.width > 0) {
      draw_header_object(object, line_write(*walk->write_mode_1, object.palette, kangaroo), walk->wide_chars);
    }
  }
  return !walk->out_of_time;
}

// Cells a graphics byte leaves alone, by write mode and byte: without
// kangaroo mode a run merges each byte as (old & kept) | value.
struct KeptCells {
  Cells kept[2][256];
};
constexpr KeptCells make_kept_cells() {
  KeptCells k{};
  for (int d = 0; d < 256; ++d) {
    k.kept[0][d] = ~kWriteMode0.written[d];
    k.kept[1][d] = ~kWriteMode4.written[d];
  }
  return k;
}
constexpr KeptCells kKeptCells = make_kept_cells();

// How a run of graphics bytes merges into the line RAM without kangaroo
// mode, the tables held in locals (the line RAM's bytes may alias anything).
struct PlainMerge {
  const Cells* kept;
  const Cells* values;

  PlainMerge(bool write_mode_1, int palette)
      : kept(kKeptCells.kept[write_mode_1]), values(kMergedValues.value[write_mode_1][palette]) {}

  // Transparent bytes write nothing.
  [[gnu::always_inline]] void merge(uint8_t* at, uint8_t d) const {
    if (d == 0) return;
    Cells old;
    std::memcpy(&old, at, sizeof old);
    const Cells merged = (old & kept[d]) | values[d];
    std::memcpy(at, &merged, sizeof merged);
  }
};

template <int kStep>
void write_plain_run(const uint8_t* from, int bytes, uint8_t* to, const PlainMerge m) {
#pragma GCC unroll 4
  for (int x = 0; x < bytes; ++x, to += kStep) m.merge(to, from[x]);
}

template <int kStep, int kBytes>
void write_plain_chars(const uint8_t* chars, int width, const uint8_t* graphics, uint8_t* to, const PlainMerge m) {
#pragma GCC unroll 2
  for (int x = 0; x < width; ++x) {
    const uint8_t* g = graphics + chars[x];
    for (int b = 0; b < kBytes; ++b, to += kStep) m.merge(to, g[b]);
  }
}

// A run's graphics bytes one at a time.
void merge_run_bytewise(const MariaRun& run, uint8_t* to) {
  const PlainMerge m(run.write_mode_1, run.palette);
  const bool four_cells = !run.write_mode_1;
  if (run.char_graphics == nullptr) {
    if (four_cells) write_plain_run<4>(run.data, run.count, to, m);
    else write_plain_run<2>(run.data, run.count, to, m);
  } else if (run.char_bytes == 2) {
    if (four_cells) write_plain_chars<4, 2>(run.data, run.count, run.char_graphics, to, m);
    else write_plain_chars<2, 2>(run.data, run.count, run.char_graphics, to, m);
  } else {
    if (four_cells) write_plain_chars<4, 1>(run.data, run.count, run.char_graphics, to, m);
    else write_plain_chars<2, 1>(run.data, run.count, run.char_graphics, to, m);
  }
}

#if defined(__SSE2__)
// Eight graphics bytes at a time, in 16-byte vectors of cells: each byte's
// 2-bit fields are cut out for all eight at once and interleaved into cell
// order, the transparent cells found by comparing their data with 0.
constexpr int kWideBytes = 8;

// The cells a write mode's merge puts in every cell it writes: the header's
// palette (all of it in write mode 0, its bit 2 in write mode 1).
struct PaletteCells {
  alignas(16) uint8_t cells[2][kMariaPalettes][16];
};
constexpr PaletteCells make_palette_cells() {
  PaletteCells p{};
  for (int mode = 0; mode < 2; ++mode)
    for (int palette = 0; palette < kMariaPalettes; ++palette)
      for (uint8_t& cell : p.cells[mode][palette])
        cell = static_cast<uint8_t>((mode == 1 ? palette & 4 : palette) << kCellPaletteShift);
  return p;
}
constexpr PaletteCells kPaletteCells = make_palette_cells();

__m128i palette_cells(bool write_mode_1, int palette) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kPaletteCells.cells[write_mode_1][palette]));
}

// Sixteen cells: `data` the two data bits of each, `bits` the rest of what a
// written cell holds. A cell whose data is 0 keeps what it held.
[[gnu::always_inline]] inline void merge_sixteen(uint8_t* to, __m128i data, __m128i bits) {
  const __m128i kept = _mm_cmpeq_epi8(data, _mm_setzero_si128());
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  const __m128i merged = _mm_or_si128(_mm_and_si128(kept, old), _mm_andnot_si128(kept, _mm_or_si128(data, bits)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), merged);
}

// Bits s+1 and s of each byte, as the byte's low two bits. The 16-bit shift
// brings the next byte's bits into the high ones, which the mask drops.
template <int kShift>
[[gnu::always_inline]] inline __m128i field(__m128i bytes) {
  return _mm_and_si128(_mm_srli_epi16(bytes, kShift), _mm_set1_epi8(3));
}

// Merges eight graphics bytes, the first at the lowest address of `bytes`,
// into the cells from `to` on: 32 in write mode 0, 16 in write mode 1.
template <bool kWriteMode1>
[[gnu::always_inline]] inline void merge_eight(uint64_t bytes, uint8_t* to, __m128i palette) {
  const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bytes));
  if constexpr (!kWriteMode1) {
    // Cells 7-6, 5-4, 3-2, 1-0 of each byte, left to right.
    const __m128i first_two = _mm_unpacklo_epi8(field<6>(g), field<4>(g));
    const __m128i last_two = _mm_unpacklo_epi8(field<2>(g), field<0>(g));
    merge_sixteen(to, _mm_unpacklo_epi16(first_two, last_two), palette);
    merge_sixteen(to + 16, _mm_unpackhi_epi16(first_two, last_two), palette);
  } else {
    // Data bits 7-6 with palette bits 3-2 as they lie, then data bits 5-4
    // with palette bits 1-0 moved up to 3-2.
    const __m128i twelve = _mm_set1_epi8(0x0C);
    const __m128i data = _mm_unpacklo_epi8(field<6>(g), field<4>(g));
    const __m128i low_palette =
        _mm_unpacklo_epi8(_mm_and_si128(g, twelve), _mm_and_si128(_mm_slli_epi16(g, 2), twelve));
    merge_sixteen(to, data, _mm_or_si128(low_palette, palette));
  }
}

// Up to eight graphics bytes of a run as one word, the first in the lowest
// byte and 0 past the last: `count` bytes from `data`, or, with kCharBytes
// 1 or 2, the graphics of `count` / kCharBytes characters numbered there.
template <int kCharBytes>
[[gnu::always_inline]] inline uint64_t gather_bytes(const uint8_t* data, const uint8_t* graphics, int count) {
  uint64_t bytes = 0;
  if constexpr (kCharBytes == 0) {
#pragma GCC unroll 7
    for (int k = 0; k < count; ++k) bytes |= static_cast<uint64_t>(data[k]) << (8 * k);
  } else if constexpr (kCharBytes == 1) {
#pragma GCC unroll 7
    for (int k = 0; k < count; ++k) bytes |= static_cast<uint64_t>(graphics[data[k]]) << (8 * k);
  } else {
    for (int k = 0; 2 * k < count; ++k) {
      const uint8_t* g = graphics + data[k];
      bytes |= static_cast<uint64_t>(g[0] | (g[1] << 8)) << (16 * k);
    }
  }
  return bytes;
}

// Eight whole graphics bytes, as gather_bytes takes them.
template <int kCharBytes>
[[gnu::always_inline]] inline uint64_t gather_eight(const uint8_t* data, const uint8_t* graphics) {
  uint64_t bytes = 0;
  if constexpr (kCharBytes == 0) {
    std::memcpy(&bytes, data, sizeof bytes);
  } else if constexpr (kCharBytes == 1) {
#pragma GCC unroll 8
    for (int k = 0; k < kWideBytes; ++k) bytes |= static_cast<uint64_t>(graphics[data[k]]) << (8 * k);
  } else {
#pragma GCC unroll 4
    for (int k = 0; k < kWideBytes / 2; ++k) {
      const uint8_t* g = graphics + data[k];
      bytes |= static_cast<uint64_t>(g[0] | (g[1] << 8)) << (16 * k);
    }
  }
  return bytes;
}

// kCharBytes: 0 for a direct run, else graphics bytes per character.
template <bool kWriteMode1, int kCharBytes>
[[gnu::always_inline]] inline void merge_run_wide(const uint8_t* data, int count, const uint8_t* graphics,
                                                  uint8_t* to, int palette) {
  const __m128i palette_bits = palette_cells(kWriteMode1, palette);
  constexpr int kCellsPerChunk = kWideBytes * (kWriteMode1 ? 2 : 4);
  constexpr int kDataPerChunk = kCharBytes == 0 ? kWideBytes : kWideBytes / kCharBytes;
  for (; count >= kDataPerChunk; count -= kDataPerChunk, data += kDataPerChunk, to += kCellsPerChunk)
    merge_eight<kWriteMode1>(gather_eight<kCharBytes>(data, graphics), to, palette_bits);
  if (count > 0)
    merge_eight<kWriteMode1>(gather_bytes<kCharBytes>(data, graphics, count * std::max(kCharBytes, 1)), to,
                             palette_bits);
}

template <bool kWriteMode1>
void merge_run_wide(const MariaRun& run, uint8_t* to) {
  if (run.char_graphics == nullptr) merge_run_wide<kWriteMode1, 0>(run.data, run.count, nullptr, to, run.palette);
  else if (run.char_bytes == 2)
    merge_run_wide<kWriteMode1, 2>(run.data, run.count, run.char_graphics, to, run.palette);
  else merge_run_wide<kWriteMode1, 1>(run.data, run.count, run.char_graphics, to, run.palette);
}

// Runs shorter than this many graphics bytes are merged byte by byte: the
// vector steps cost what about four bytes do, whatever the run's length.
constexpr int kShortestWideRun = 4;
#endif

void merge_run(const MariaRun& run, uint8_t* to) {
#if defined(__SSE2__)
  if (run.count * (run.char_graphics != nullptr ? run.char_bytes : 1) < kShortestWideRun) merge_run_bytewise(run, to);
  else if (run.write_mode_1) merge_run_wide<true>(run, to);
  else merge_run_wide<false>(run, to);
#else
  merge_run_bytewise(run, to);
#endif
}

// The character graphics of the line under way, as every indirect object
// of the line reads them.
struct LineCharacters {
  const uint8_t* graphics = nullptr;  // one run of memory, or null
  int bytes = 1;                      // graphics bytes per character
  // Reading them, per character; 0 when they are not one run of equally
  // fast bytes with holes in all or none.
  int cycles = 0;
  bool holes = false;                 // every graphics byte is a hole
};

LineCharacters line_characters(bool wide_chars, bool paged) {
  LineCharacters chars;
  chars.bytes = wide_chars ? 2 : 1;
  const unsigned base = (maria.registers[kMariaCharbase] << 8) + (static_cast<unsigned>(maria.offset) << 8);
  const unsigned last = base + 0xFF + chars.bytes - 1;
  if (!same_read_cycles(base, last)) return chars;
  const Holes holes = holes_in(base, last);
  if (holes == Holes::kSome) return chars;
  chars.graphics = run_in_view(base, last, paged);
  if (chars.graphics == nullptr) return chars;
  chars.holes = holes == Holes::kAll;
  chars.cycles = read_cycles(base) * chars.bytes;
  return chars;
}

// What the line under way gives every object alike.
struct LineSetting {
  unsigned offset;       // the zone's line offset, as address bits 11-8
  unsigned holey_mask;
  bool kangaroo;
  bool paged;
  bool plain;            // objects may be taken by take_plain_object
  LineCharacters chars;  // only made for a list with indirect objects
};

// Writes a plain object's bytes into the line RAM: `data` its graphics, or
// its character numbers when `chars` is set.
void write_plain_object(const MariaObject& object, const uint8_t* data, bool write_mode_1, bool kangaroo,
                        const LineCharacters* chars) {
  uint8_t* to = line_ram + object.cell;
  const bool four_cells = !write_mode_1;
  if (!kangaroo) {
    merge_run({data, object.width, chars == nullptr ? nullptr : chars->graphics, chars == nullptr ? 1 : chars->bytes,
               write_mode_1, object.palette},
              to);
    return;
  }
  const LineWrite w = line_write(write_mode_1, object.palette, true);
  const uint8_t* graphics = chars == nullptr ? nullptr : chars->graphics;
  const int bytes = chars == nullptr ? 1 : chars->bytes;
  if (four_cells) write_span<4, true>(data, object.width, graphics, bytes, object.cell, w, object.palette);
  else write_span<2, true>(data, object.width, graphics, bytes, object.cell, w, object.palette);
}

// What take_plain_object did with an entry.
enum class Plain { kNotTaken, kTaken, kOutOfTime };

// An object whose bytes lie on one 4 KB page of equally fast memory, none a
// hole or all of them (but in kangaroo mode), the cells of what is read in
// time short of 256: a direct object in the cartridge's space, or an
// indirect one whose character graphics are so too: most objects of most
// lines, taken without the general step's tests. Not taken, with nothing
// done, for any other, or when time runs out in its header.
Plain take_plain_object(const ListEntry& entry, ListWalk* walk, const LineSetting& setting) {
  if (!entry.plain) return Plain::kNotTaken;
  const MariaObject& object = entry.object;
  const int header_end = walk->cycles + entry.header_cycles;
  if (header_end > walk->read_end) return Plain::kNotTaken;
  const bool write_mode_1 = entry.extended ? entry.write_mode_1 : *walk->write_mode_1;
  const int step = write_mode_1 ? 2 : 4;
  const LineCharacters* chars = nullptr;
  const uint8_t* data;
  int unit_cycles = entry.data_cycles;
  int bytes = 1;
  bool holes = false;
  if (object.indirect) {
    chars = &setting.chars;
    if (chars->cycles == 0 || (chars->holes && setting.kangaroo)) return Plain::kNotTaken;
    unit_cycles += chars->cycles;
    bytes = chars->bytes;
    holes = chars->holes;
    data = setting.paged ? cart_slot.maria_page[object.data_addr >> 12] + (object.data_addr & 0xFFF)
                         : memory + object.data_addr;
  } else {
    const unsigned first = object.data_addr + setting.offset;
    const unsigned last = first + object.width - 1;
    data = run_in_view(first, last, setting.paged);
    if (data == nullptr) return Plain::kNotTaken;
    if (setting.holey_mask <= kAddressMask) {
      if ((first >> 11) != (last >> 11)) return Plain::kNotTaken;
      holes = (first & setting.holey_mask) == setting.holey_mask;
      if (holes && setting.kangaroo) return Plain::kNotTaken;
    }
  }
  // The data bytes read before time runs out.
  int units = object.width;
  if (header_end + units * unit_cycles > walk->read_end) units = (walk->read_end - header_end) / unit_cycles;
  if (object.cell + units * bytes * step > kLineCells) return Plain::kNotTaken;
  walk->cycles = header_end + units * unit_cycles;
  *walk->write_mode_1 = write_mode_1;
  if (walk->draw && !holes && units > 0) {
    MariaObject in_time = object;
    in_time.width = units;
    write_plain_object(in_time, data, write_mode_1, setting.kangaroo, chars);
  }
  if (units == object.width) return Plain::kTaken;
  walk->out_of_time = true;
  return Plain::kOutOfTime;
}

// Merges a planned item's run from `data` into the line RAM, inlined in the
// walk so that each kind of run is its own straight code.
[[gnu::always_inline]] inline void merge_item(const PlanItem& item, const uint8_t* data, bool write_mode_1,
                                              const LineCharacters& chars) {
  uint8_t* to = line_ram + item.cell;
#if defined(__SSE2__)
  if (!item.indirect && item.width < kShortestWideRun) {
    const PlainMerge m(write_mode_1, item.palette);
    if (write_mode_1) write_plain_run<2>(data, item.width, to, m);
    else write_plain_run<4>(data, item.width, to, m);
  } else if (item.indirect && item.width * chars.bytes < kShortestWideRun) {
    merge_run_bytewise({data, item.width, chars.graphics, chars.bytes, write_mode_1, item.palette}, to);
  } else if (!item.indirect) {
    if (write_mode_1) merge_run_wide<true, 0>(data, item.width, nullptr, to, item.palette);
    else merge_run_wide<false, 0>(data, item.width, nullptr, to, item.palette);
  } else if (chars.bytes == 2) {
    if (write_mode_1) merge_run_wide<true, 2>(data, item.width, chars.graphics, to, item.palette);
    else merge_run_wide<false, 2>(data, item.width, chars.graphics, to, item.palette);
  } else {
    if (write_mode_1) merge_run_wide<true, 1>(data, item.width, chars.graphics, to, item.palette);
    else merge_run_wide<false, 1>(data, item.width, chars.graphics, to, item.palette);
  }
#else
  merge_run_bytewise({data, item.width, item.indirect ? chars.graphics : nullptr, chars.bytes, write_mode_1,
                      item.palette},
                     to);
#endif
}

// A byte of MARIA's view, through the cartridge's page table or straight.
template <bool kPaged>
[[gnu::always_inline]] inline const uint8_t* view_at(unsigned address) {
  if constexpr (kPaged) return cart_slot.maria_page[address >> 12] + (address & 0xFFF);
  return memory + address;
}

// What a line takes from a planned list read in time up to the object time
// runs out in: `whole` items whole, then `units` data bytes of the next
// (none when time runs out in its header, or the list is read whole).
struct PlannedReads {
  int whole;
  int units;
  bool start_mode;  // the write mode the line starts with
};

// Whether holey DMA reads a planned item's graphics as holes: all of a
// direct one's are, or none (they lie in one 256-byte stretch), and all the
// line's characters' are, or none.
[[gnu::always_inline]] inline bool in_hole(const PlanItem& item, const LineSetting& setting) {
  if (item.indirect) return setting.chars.holes;
  return ((item.data + setting.offset) & setting.holey_mask) == setting.holey_mask;
}

// The runs of the line's data that are not holes: `draw_item` on each with
// its first byte in MARIA's view and its length: the items read whole when
// `whole_items` is set, then what is read of the next when `partial` is.
template <bool kPaged, typename Draw>
[[gnu::always_inline]] inline void for_each_planned_run(const DecodedList& list, const PlannedReads& reads,
                                                        const LineSetting& setting, bool whole_items, bool partial,
                                                        Draw draw_item) {
  const unsigned offset = setting.offset;
  // Characters are holes only when holey DMA is on.
  const bool holey = setting.holey_mask <= kAddressMask;
  for (int i = 0; whole_items && i < reads.whole; ++i) {
    const PlanItem& item = list.plan[i];
    if (holey && in_hole(item, setting)) continue;
    draw_item(item, view_at<kPaged>(item.indirect ? item.data : item.data + offset), item.width,
              list.plan_modes[i][reads.start_mode]);
  }
  if (partial && reads.units > 0 && !(holey && in_hole(list.plan[reads.whole], setting))) {
    const PlanItem& item = list.plan[reads.whole];
    draw_item(item, view_at<kPaged>(item.indirect ? item.data : item.data + offset), reads.units,
              list.plan_modes[reads.whole][reads.start_mode]);
  }
}

template <bool kPaged>
[[gnu::always_inline]] inline void draw_planned(const DecodedList& list, const PlannedReads& reads,
                                                const LineSetting& setting, bool whole_items, bool partial) {
  for_each_planned_run<kPaged>(list, reads, setting, whole_items, partial,
                               [&](const PlanItem& item, const uint8_t* data, int width, bool mode)
                                   __attribute__((always_inline)) {
                                     PlanItem run = item;
                                     run.width = static_cast<uint8_t>(width);
                                     merge_item(run, data, mode, setting.chars);
                                   });
}

// Lines built again from what they were built from before: several zones
// may show one list (a row of the same objects, a blank band), and the line
// at a given offset of each reads the very same bytes. Each offset keeps
// the shown cells its last line had after the objects it read whole, when
// that line was built from a list more than one zone has shown, with all
// they were made from: the list (as decoded, by its generation), how many
// of its items, the write mode the line started with, the character size,
// the holey-DMA mode, and the bytes those items read: the graphics, or the
// character numbers and the whole row of character graphics. A line whose objects read whole
// would read the same takes the cells as they are, and draws what it reads
// of the object time runs out in (which moves with the DMA's start) on top.
// The cells with that object drawn are kept too, for the next lines that
// read as many of its bytes, and the same ones: the DMA starts where it did
// at that offset before, or where it did before that (the CPU's loops put
// it at one of a few places, from zone to zone in turn).
constexpr int kMostPlannedBytes = kMostListEntries * kMaxObjectWidth + kLineCells + 1;
struct PartialCells {
  int units = -1;  // -1: nothing kept
  uint8_t bytes[kMaxObjectWidth];  // what its units read
  uint8_t cells[kVisibleCells];
};
struct LineMemo {
  uint64_t generation = 0;  // 0: nothing kept
  int whole;
  bool start_mode;
  int char_bytes;
  unsigned holey_mask;
  uint8_t bytes[kMostPlannedBytes];  // what the items read whole read, in order
  uint8_t cells[kVisibleCells];
  PartialCells partial[2];  // with the object time runs out in drawn
  int partial_last;         // the one found or made last
};
LineMemo line_memos[kMariaEntryOffset + 1];

// The row of character graphics the line's indirect objects read.
int character_row_bytes(const LineSetting& setting) { return 0x100 + setting.chars.bytes - 1; }

// Whether the items read whole read the bytes from `at` on; kHoley: some
// items may be holes, which read nothing.
template <bool kPaged, bool kHoley>
bool items_read(const uint8_t* at, const DecodedList& list, const PlannedReads& reads, const LineSetting& setting) {
  for (int k = 0; k < list.unrepeated; ++k) {
    const int i = list.plan_unrepeated[k];
    if (i >= reads.whole) break;
    const PlanItem& item = list.plan[i];
    if (kHoley && in_hole(item, setting)) continue;
    if (!same_bytes(at, view_at<kPaged>(item.indirect ? item.data : item.data + setting.offset), item.width))
      return false;
    at += item.width;
  }
  return !list.indirect || std::memcmp(at, setting.chars.graphics, character_row_bytes(setting)) == 0;
}

// Whether the items read whole read what `memo` was made from.
template <bool kPaged>
bool memo_holds(const LineMemo& memo, const DecodedList& list, const PlannedReads& reads,
                const LineSetting& setting) {
  if (memo.generation != list.generation || memo.whole != reads.whole || memo.start_mode != reads.start_mode ||
      memo.char_bytes != setting.chars.bytes || memo.holey_mask != setting.holey_mask)
    return false;
  if (setting.holey_mask <= kAddressMask) return items_read<kPaged, true>(memo.bytes, list, reads, setting);
  return items_read<kPaged, false>(memo.bytes, list, reads, setting);
}

template <bool kPaged>
void remember_line(LineMemo* memo, const DecodedList& list, const PlannedReads& reads, const LineSetting& setting) {
  memo->generation = list.generation;
  memo->whole = reads.whole;
  memo->start_mode = reads.start_mode;
  memo->char_bytes = setting.chars.bytes;
  memo->holey_mask = setting.holey_mask;
  int at = 0;
  for_each_planned_run<kPaged>(list, reads, setting, true, false,
                               [&](const PlanItem& item, const uint8_t* data, int width, bool) {
                                 if (item.repeats) return;
                                 std::memcpy(memo->bytes + at, data, width);
                                 at += width;
                               });
  if (list.indirect) std::memcpy(memo->bytes + at, setting.chars.graphics, character_row_bytes(setting));
  std::memcpy(memo->cells, line_ram, kVisibleCells);
  for (PartialCells& partial : memo->partial) partial.units = -1;
}

// The cells kept with the object time runs out in for what it reads now,
// or null; the objects read whole are known to read what they were made
// from.
template <bool kPaged>
const PartialCells* partial_kept(LineMemo* memo, const DecodedList& list, const PlannedReads& reads,
                                 const LineSetting& setting) {
  for (int k = 0; k < 2; ++k) {
    const int n = memo->partial_last ^ k;
    const PartialCells& partial = memo->partial[n];
    if (partial.units != reads.units) continue;
    bool same = true;
    for_each_planned_run<kPaged>(list, reads, setting, false, true,
                                 [&](const PlanItem&, const uint8_t* data, int width, bool) {
                                   same = same_bytes(partial.bytes, data, width);
                                 });
    if (!same) continue;
    memo->partial_last = n;
    return &partial;
  }
  return nullptr;
}

// Keeps the line's cells with the object time runs out in drawn, in place
// of the set found or made before the last.
template <bool kPaged>
void remember_partial(LineMemo* memo, const DecodedList& list, const PlannedReads& reads,
                      const LineSetting& setting) {
  memo->partial_last ^= 1;
  PartialCells& partial = memo->partial[memo->partial_last];
  partial.units = reads.units;
  for_each_planned_run<kPaged>(list, reads, setting, false, true,
                               [&](const PlanItem&, const uint8_t* data, int width, bool) {
                                 std::memcpy(partial.bytes, data, width);
                               });
  std::memcpy(partial.cells, line_ram, kVisibleCells);
}

void copy_cells(const uint8_t* from) {
#pragma GCC unroll 10
  for (int k = 0; k < kVisibleCells; k += 16) std::memcpy(line_ram + k, from + k, 16);
}

template <bool kPaged>
void draw_planned_remembered(const DecodedList& list, const PlannedReads& reads, const LineSetting& setting,
                             ListWalk* walk) {
  LineMemo& memo = line_memos[maria.offset];
  if (memo_holds<kPaged>(memo, list, reads, setting)) {
    walk->clear_pending = false;
    if (const PartialCells* partial = partial_kept<kPaged>(&memo, list, reads, setting)) {
      copy_cells(partial->cells);
      return;
    }
    copy_cells(memo.cells);
  } else {
    clear_line_ram_once(walk);
    draw_planned<kPaged>(list, reads, setting, true, false);
    remember_line<kPaged>(&memo, list, reads, setting);
  }
  draw_planned<kPaged>(list, reads, setting, false, true);
  remember_partial<kPaged>(&memo, list, reads, setting);
}

// Takes the entries of a planned list from the first on, without kangaroo
// mode, as take_plain_object would take each one; stops short of the first
// that does not fit in time or in the line RAM, leaving it to the general
// steps, or takes what is read of the one time runs out in and ends the
// walk (out_of_time). Returns how many it took whole.
template <bool kPaged>
int walk_plan(const DecodedList& list, ListWalk* walk, const LineSetting& setting) {
  const auto view = [](unsigned address) __attribute__((always_inline)) { return view_at<kPaged>(address); };
  const LineCharacters& chars = setting.chars;
  const bool draw = walk->draw;
  const int read_end = walk->read_end;
  int cycles = walk->cycles;
  bool write_mode_1 = *walk->write_mode_1;
  int i = 0;
  // The objects read whole in time, when all of them fit in the line RAM:
  // most of most lines, taken without a test per object, and the object
  // time runs out in, which ends the walk. Anything else is left to the
  // general steps.
  if (list.plan_fits && (!list.indirect || chars.cycles != 0)) {
    PlannedReads reads{list.count, 0, write_mode_1};
    while (reads.whole > 0 &&
           cycles + list.plan_reads[reads.whole] + list.plan_chars[reads.whole] * chars.cycles > read_end)
      --reads.whole;
    const int whole = reads.whole;
    if (whole > 0) {
      cycles += list.plan_reads[whole] + list.plan_chars[whole] * chars.cycles;
      write_mode_1 = list.plan_modes[whole - 1][reads.start_mode];
    }
    if (whole < list.count) {
      // Time runs out in this object, or in its header.
      const PlanItem& item = list.plan[whole];
      const int header_end = cycles + item.fixed_cycles - item.width * item.data_cycles;
      if (header_end <= read_end) {
        const int unit_cycles = item.data_cycles + (item.indirect ? chars.cycles : 0);
        reads.units = (read_end - header_end) / unit_cycles;
        cycles = header_end + reads.units * unit_cycles;
        write_mode_1 = list.plan_modes[whole][reads.start_mode];
      }
    }
    // The walk ends here unless the list goes on past what was decoded.
    const bool ends = whole < list.count || list.ended;
    if (draw) {
      // A list taken again in a later zone than the one it was decoded in.
      if (ends && list.decoded_dll != maria.dll) {
        draw_planned_remembered<kPaged>(list, reads, setting, walk);
      } else {
        clear_line_ram_once(walk);
        draw_planned<kPaged>(list, reads, setting, true, true);
      }
    }
    walk->cycles = cycles;
    *walk->write_mode_1 = write_mode_1;
    walk->out_of_time = whole < list.count;
    return whole;
  }
  clear_line_ram_once(walk);
  for (; i < list.count; ++i) {
    const PlanItem& item = list.plan[i];
    const bool mode = item.write_mode == kWalkWriteMode ? write_mode_1 : item.write_mode != 0;
    const int shift = mode ? 1 : 2;  // cells per graphics byte: 2 or 4
    int end = cycles + item.fixed_cycles;
    int bytes = item.width;
    bool holes;
    const uint8_t* data;
    if (item.indirect) {
      if (chars.cycles == 0) break;
      end += item.width * chars.cycles;
      bytes *= chars.bytes;
      holes = chars.holes;
      data = view(item.data);
    } else {
      const unsigned first = item.data + setting.offset;
      holes = (first & setting.holey_mask) == setting.holey_mask;
      data = view(first);
    }
    if (end > read_end || item.cell + (bytes << shift) > kLineCells) break;
    cycles = end;
    write_mode_1 = mode;
    if (!draw || holes) continue;
    merge_item(item, data, mode, chars);
  }
  walk->cycles = cycles;
  *walk->write_mode_1 = write_mode_1;
  return i;
}

void walk_list(unsigned dl, ListWalk* walk) {
  const uint8_t ctrl = maria.registers[kMariaCtrl];
  const int read_mode = ctrl & kMariaCtrlReadMode;
  const bool kangaroo = (ctrl & kMariaCtrlKangaroo) != 0;
  walk->cycles = kMariaDmaStartup;
  walk->out_of_time = false;
  const DecodedList& list = list_at(dl);
  // Drawing in the undefined read mode logs every header.
  LineSetting setting{static_cast<unsigned>(maria.offset) << 8, kHoleyMasks[maria.holey & 3], kangaroo,
                      !cart_slot.in_memory, !(walk->draw && read_mode == kReadUndefined), {}};
  if (list.indirect) setting.chars = line_characters(walk->wide_chars, setting.paged);
  int i = 0;
  if (list.planned && setting.plain && !kangaroo && setting.offset <= list.plan_offset_limit)
    i = setting.paged ? walk_plan<true>(list, walk, setting) : walk_plan<false>(list, walk, setting);
  clear_line_ram_once(walk);
  if (walk->out_of_time) return;
  for (; i < list.count; ++i) {
    if (setting.plain) {
      const Plain taken = take_plain_object(list.entries[i], walk, setting);
      if (taken == Plain::kOutOfTime) return;
      if (taken == Plain::kTaken) continue;
    }
    if (!take_entry(list.entries[i], walk, read_mode, kangaroo)) return;
  }
  if (list.ended) return;
  // Past what any line's time allows; taken as it is read, all the same.
  dl = list.next;
  while (!maria_header_ends_list(dl)) {
    MariaHeader header;
    maria_decode_header(dl, &header);
    const ListEntry entry = list_entry(header, header_cycles(dl, header.size));
    dl = (dl + header.size) & kAddressMask;
    if (!take_entry(entry, walk, read_mode, kangaroo)) return;
  }
}

bool ctrl_wide_chars() { return (maria.registers[kMariaCtrl] & kMariaCtrlWideChars) != 0; }

// Walks the zone's list for the line under way, as its DMA does.
int build_line_ram(bool draw, int start) {
  ListWalk walk{maria_dma_read_end(start), ctrl_wide_chars(), draw, &maria.write_mode_1, 0, false, draw};
  walk_list(maria.dl, &walk);
  return walk.cycles + kMariaDmaShutdown;
}

void show_line(int y) {
  show_line_ram(maria_frame[y], maria.registers[kMariaCtrl]);
}

// Moves the zone on by the line its DMA built: down its offsets, and past
// its last line to the next display-list-list entry.
void step_zone() {
  if (maria.offset != 0) {
    --maria.offset;
    return;
  }
  maria.dll = static_cast<uint16_t>(maria.dll + kMariaEntrySize);
  load_dll_entry(maria.dll);
}

// Whether line n of this frame reaches maria_frame from the line RAM.
bool line_drawn(int n) {
  return maria.draw_frame && n >= kMariaFirstScanline && n <= last_drawn_scanline();
}

}  // namespace

void maria_merge_run(const MariaRun& run, uint8_t* cells, MariaMerge how) {
  if (how == MariaMerge::kBytewise) merge_run_bytewise(run, cells);
  else merge_run(run, cells);
}

void maria_draw_scanline() {
  build_line_ram(true, kMariaCpuCyclesBeforeDma);
  show_line(maria.scanline);
}

void maria_end_line() {
  ++maria.scanline;
  if (maria.line_dma && line_drawn(maria.scanline)) show_line(maria.scanline);
  if (maria.draw_frame) paint_undrawn_row();
  if (maria.line_dma) step_zone();
  maria.line_dma = false;
}

MariaLineDma maria_run_dma(int start) {
  maria.line_dma = false;
  const int line = maria.scanline + 1;
  if (line < kMariaFirstScanline || line > scanlines_per_frame()) return {};
  MariaLineDma dma;
  if (line == kMariaFirstScanline) {
    if (!maria.dma_on && !maria.dma_armed) return {};
    maria.dma_on = true;
    maria.dma_armed = false;
    maria.dll = maria_dll_start();
    load_dll_entry(maria.dll);
    // The frame's first entry is fetched as this DMA starts; its flag counts
    // like any other entry's.
    dma.dli = (image(maria.dll) & kMariaEntryDli) != 0;
  } else if (!maria.dma_on) {
    return {};
  }
  maria.line_dma = true;
  if (line <= last_drawn_scanline()) {
    const int cycles = build_line_ram(maria.draw_frame, start);
    dma.cpu_cycles = std::min((cycles + kMariaCyclesPerCpuCycle - 1) / kMariaCyclesPerCpuCycle,
                              std::max(kMariaLineCpuCycles - start, 0));
    // The list's end marker, a zero, is the last byte its walk reads.
    m6502_set_data_bus(0);
  }
  // The zone's last line fetches the next entry as the DMA ends, its last
  // byte last.
  if (maria.offset == 0) {
    const unsigned next = maria.dll + kMariaEntrySize;
    if (image(next) & kMariaEntryDli) dma.dli = true;
    m6502_set_data_bus(image(next + 2));
  }
  return dma;
}

void maria_resume_line() {
  const int line = maria.scanline + 1;
  maria.line_dma = maria.dma_on && line >= kMariaFirstScanline && line <= scanlines_per_frame();
  if (!maria.line_dma || !line_drawn(line)) return;
  // The write mode stays as the DMA left it.
  bool write_mode_1 = maria.write_mode_1;
  // Where in the line the DMA started is not kept: it is taken as on time.
  ListWalk walk{maria_dma_read_end(kMariaCpuCyclesBeforeDma), ctrl_wide_chars(), true, &write_mode_1, 0,
                false, true};
  walk_list(maria.dl, &walk);
}

int maria_list_dma_cycles(unsigned dl, bool wide_chars) {
  bool write_mode_1 = maria.write_mode_1;
  ListWalk walk{maria_dma_read_end(kMariaCpuCyclesBeforeDma), wide_chars, false, &write_mode_1, 0, false, false};
  walk_list(dl, &walk);
  return walk.cycles + kMariaDmaShutdown;
}

void maria_state(StateIo* io) {
  if (!state_section(io, "MARI")) return;
  state_field(io, &maria.registers);
  state_field(io, &maria.dma_on);
  state_field(io, &maria.dma_armed);
  state_field(io, &maria.scanline);
  state_field(io, &maria.dll);
  state_field(io, &maria.dl);
  state_field(io, &maria.offset);
  state_field(io, &maria.holey);
  state_field(io, &maria.dli);
  state_field(io, &maria.wsync);
  state_field(io, &maria.write_mode_1);
  state_field(io, &maria.pal);
  // The scanline is a row of the frame, the offset and holey mode index tables.
  const bool possible = maria.scanline >= 0 && maria.scanline <= kMariaPalScanlines &&
                        maria.offset >= 0 && maria.offset <= kMariaEntryOffset && maria.holey >= 0 &&
                        maria.holey <= 3;
  if (state_loading(io) && !possible) state_io_reject(io);
  if (state_loading(io)) colour_generation += kColourGenerationStep;
  state_section_end(io);
}

void maria_frame_state(StateIo* io) {
  if (!state_section(io, "FRAM")) return;
  state_field_bytes(io, maria_frame, sizeof maria_frame);
  state_section_end(io);
}
