#include "maria/maria.h"

#include <array>
#include <bit>
#include <cstring>

#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/vmachine.h"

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
int maria_write_mode;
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

constexpr uint8_t kCtrlDmaBits = 0x60;
constexpr uint8_t kCtrlDmaOn = 0x40;       // DMA bits 10; 00, 01 and 11 stop DMA
constexpr uint8_t kCtrlReadMode = 0x03;
constexpr uint8_t kCtrlWideChars = 0x10;   // two graphics bytes per character, 160A only

constexpr uint8_t kMstatVblank = 0x80;
constexpr int kLastVisibleScanline = 257;  // MSTAT reads 0 from 16 to here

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
constexpr int kWriteMode4 = 4;
constexpr int kStandardHeaderSize = 4;
constexpr int kExtendedHeaderSize = 5;
// Palette and width byte: palette in bits 7-5, 32 - width in bits 4-0.
constexpr int kPaletteShift = 5;
constexpr int kWidthMask = 0x1F;
constexpr int kMaxObjectWidth = 32;

// Display modes, (CTRL & 3) | write mode.
constexpr int kMode160A = 0;
constexpr int kMode320A = 3;
constexpr int kMode320C = 7;

// Positions run 0-510 (a 160-mode pixel is two positions wide); the counter
// goes from 510 straight back to 0, never to 511.
constexpr int kLastPosition = 510;
constexpr int kPositionsPerGraphicsByte = 8;

// Holey DMA: a graphics address with all these bits set is not fetched. The
// mask for "no holes" has a bit no 16-bit address holds, so it never matches.
constexpr unsigned kHoleyMasks[4] = {0x10000, 0x8800, 0x9000, 0x10000};

uint8_t image(unsigned address) { return cart_maria_view(static_cast<uint16_t>(address)); }

// One display-list object, decoded from its header.
struct MariaObject {
  unsigned data_addr;
  int position;      // hpos * 2
  int width;         // data bytes, 1-32
  int palette;       // 0-7
  bool indirect;     // data bytes are character numbers
};

// Reads the header at dl into `object` and returns its size in bytes. An
// extended header sets the write mode, which standard headers then keep.
int read_header(unsigned dl, MariaObject* object) {
  const uint8_t mode_byte = image(dl + 1);
  uint8_t palette_width;
  int size;
  if ((mode_byte & kExtendedMask) == kExtendedMark) {
    maria_write_mode = (mode_byte & kHeaderWriteMode) ? kWriteMode4 : 0;
    object->indirect = (mode_byte & kHeaderIndirect) != 0;
    palette_width = image(dl + 3);
    object->position = image(dl + 4) * 2;
    size = kExtendedHeaderSize;
  } else {
    object->indirect = false;
    palette_width = mode_byte;
    object->position = image(dl + 3) * 2;
    size = kStandardHeaderSize;
  }
  object->data_addr = image(dl) | (image(dl + 2) << 8);
  object->palette = palette_width >> kPaletteShift;
  object->width = kMaxObjectWidth - (palette_width & kWidthMask);
  return size;
}

// Eight consecutive positions of a row as one 64-bit word, the first position
// in the byte at the lowest address. Objects inside the visible row are
// painted a graphics byte (eight positions) at a time through masks.
using Lanes = uint64_t;

constexpr Lanes lanes_of(const std::array<uint8_t, 8>& bytes) { return std::bit_cast<Lanes>(bytes); }
constexpr Lanes splat(uint8_t colour) { return colour * 0x0101010101010101ull; }

struct LaneTables {
  Lanes pixel_160a[4][256];  // [v][d]: positions of the 160A pixels of d with value v
  Lanes opaque_160a[256];    // positions of every non-zero 160A pixel of d
  Lanes opaque_320a[256];    // positions of the set bits of d
  Lanes opaque_320c[256];    // positions of the set bits 7-4 of d, two each
  Lanes left_half;           // positions 0-3
};

constexpr LaneTables make_lane_tables() {
  LaneTables t{};
  for (int d = 0; d < 256; ++d) {
    std::array<uint8_t, 8> by_value[4] = {};
    std::array<uint8_t, 8> opaque = {};
    std::array<uint8_t, 8> bits = {};
    std::array<uint8_t, 8> wide_bits = {};
    for (int pixel = 0; pixel < 4; ++pixel) {
      const int v = (d >> (6 - 2 * pixel)) & 3;
      by_value[v][2 * pixel] = by_value[v][2 * pixel + 1] = 0xFF;
      if (v != 0) opaque[2 * pixel] = opaque[2 * pixel + 1] = 0xFF;
      if ((d >> (7 - pixel)) & 1) wide_bits[2 * pixel] = wide_bits[2 * pixel + 1] = 0xFF;
    }
    for (int bit = 0; bit < 8; ++bit) bits[bit] = ((d >> (7 - bit)) & 1) ? 0xFF : 0x00;
    for (int v = 0; v < 4; ++v) t.pixel_160a[v][d] = lanes_of(by_value[v]);
    t.opaque_160a[d] = lanes_of(opaque);
    t.opaque_320a[d] = lanes_of(bits);
    t.opaque_320c[d] = lanes_of(wide_bits);
  }
  t.left_half = lanes_of({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  return t;
}

constexpr LaneTables kLaneTables = make_lane_tables();

// The four colours an object paints with: for 160A colours 0-3 of its palette,
// for 320A colour 2 in entry 2, for 320C colour 2 of the four palettes of its
// half (0-3 or 4-7), indexed by the palette bits of the data byte.
struct ObjectColours {
  uint8_t colour[4];
  Lanes lanes[4];
};

Lanes load_lanes(const uint8_t* at) {
  Lanes value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void store_lanes(uint8_t* at, Lanes value) { std::memcpy(at, &value, sizeof value); }

template <int kMode>
void paint_lanes(uint8_t* at, uint8_t d, const ObjectColours& colours) {
  const LaneTables& t = kLaneTables;
  Lanes opaque;
  Lanes painted;
  if constexpr (kMode == kMode160A) {
    opaque = t.opaque_160a[d];
    painted = (colours.lanes[1] & t.pixel_160a[1][d]) | (colours.lanes[2] & t.pixel_160a[2][d]) |
              (colours.lanes[3] & t.pixel_160a[3][d]);
  } else if constexpr (kMode == kMode320A) {
    opaque = t.opaque_320a[d];
    painted = colours.lanes[2] & opaque;
  } else {
    opaque = t.opaque_320c[d];
    painted = ((colours.lanes[(d >> 2) & 3] & t.left_half) |
               (colours.lanes[d & 3] & ~t.left_half)) & opaque;
  }
  store_lanes(at, (load_lanes(at) & ~opaque) | painted);
}

// The position counter of an object that may leave the visible row or wrap.
struct Pen {
  uint8_t* row;
  int pos;

  void skip(int positions) {
    pos += positions;
    if (pos > kLastPosition) pos = 0;
  }
  void dot(uint8_t colour) {
    if (pos < kMariaWidth) row[pos] = colour;
    skip(1);
  }
  // A transparent wide pixel jumps two positions at once: from 510 it lands
  // on 0, where an opaque one would cover 510 and 0 and end on 1.
  void wide(bool opaque, uint8_t colour) {
    if (opaque) {
      dot(colour);
      dot(colour);
    } else {
      skip(2);
    }
  }
};

template <int kMode>
void paint_pen(Pen& pen, uint8_t d, const ObjectColours& colours) {
  const uint8_t* c = colours.colour;
  if constexpr (kMode == kMode160A) {
    for (int shift = 6; shift >= 0; shift -= 2) {
      const int v = (d >> shift) & 3;
      pen.wide(v != 0, c[v]);
    }
  } else if constexpr (kMode == kMode320A) {
    for (int bit = 7; bit >= 0; --bit) {
      if ((d >> bit) & 1) {
        pen.dot(c[2]);
      } else {
        pen.skip(1);
      }
    }
  } else {
    pen.wide(d & 0x80, c[(d >> 2) & 3]);
    pen.wide(d & 0x40, c[(d >> 2) & 3]);
    pen.wide(d & 0x20, c[d & 3]);
    pen.wide(d & 0x10, c[d & 3]);
  }
}

// kInside: the caller has checked that the whole object lies inside the
// visible 320 positions, so nothing wraps or needs clipping.
template <int kMode, bool kInside>
void draw_object(const MariaObject& object, uint8_t* row, const ObjectColours& colours,
                 int graphics_bytes) {
  // Row stores may alias any global, so what the loop reads stays in locals.
  // The pages are MARIA's view of the cartridge, banks as they are now.
  const uint8_t* pages[16];
  for (int p = 0; p < 16; ++p) pages[p] = cart_maria_page[p];
  auto mem_at = [&pages](unsigned address) __attribute__((always_inline)) {
    return pages[address >> 12][address & 0xFFF];
  };
  const unsigned charbase = maria_charbase;
  const unsigned line = static_cast<unsigned>(maria_offset) << 8;
  const unsigned holey_mask = kHoleyMasks[maria_holey & 3];
  const ObjectColours c = colours;
  Pen pen{row, object.position};
  for (int x = 0; x < object.width; ++x) {
    const unsigned data = (object.data_addr + x) & kAddressMask;
    const unsigned graph =
        ((object.indirect ? (mem_at(data) | charbase) : data) + line) & kAddressMask;
    if ((graph & holey_mask) == holey_mask) continue;
    for (int b = 0; b < graphics_bytes; ++b) {
      const uint8_t d = mem_at((graph + b) & kAddressMask);
      if constexpr (kInside) {
        paint_lanes<kMode>(row + pen.pos, d, c);
        pen.pos += kPositionsPerGraphicsByte;
      } else {
        paint_pen<kMode>(pen, d, c);
      }
    }
  }
}

template <int kMode>
void draw_object_in_mode(const MariaObject& object, uint8_t* row, const ObjectColours& colours,
                         int graphics_bytes) {
  const int end = object.position + object.width * graphics_bytes * kPositionsPerGraphicsByte;
  if (end <= kMariaWidth) {
    draw_object<kMode, true>(object, row, colours, graphics_bytes);
  } else {
    draw_object<kMode, false>(object, row, colours, graphics_bytes);
  }
}

ObjectColours object_colours(int mode, int pal) {
  ObjectColours colours;
  for (int n = 0; n < 4; ++n) {
    const int value = mode == kMode320C ? maria_palette[(pal & 4) | n][2] : maria_palette[pal][n];
    colours.colour[n] = static_cast<uint8_t>(value);
    colours.lanes[n] = splat(colours.colour[n]);
  }
  return colours;
}

void draw_header_object(const MariaObject& object, int mode, bool wide_chars, uint8_t* row) {
  switch (mode) {
    case kMode160A:
      draw_object_in_mode<kMode160A>(object, row, object_colours(mode, object.palette),
                                     object.indirect && wide_chars ? 2 : 1);
      break;
    case kMode320A:
      draw_object_in_mode<kMode320A>(object, row, object_colours(mode, object.palette), 1);
      break;
    case kMode320C:
      draw_object_in_mode<kMode320C>(object, row, object_colours(mode, object.palette), 1);
      break;
    default:
      log_error("Undefined mode: %x\n", mode);
      break;
  }
}

void load_dll_entry(unsigned address) {
  const uint8_t control = image(address);
  maria_dl = (image(address + 1) << 8) | image(address + 2);
  maria_offset = control & kEntryOffset;
  maria_holey = (control & kEntryHoley) >> kEntryHoleyShift;
  maria_dli = control & kEntryDli;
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

void MARIA_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  const uint32_t r = offset & kRegisterMask;
  if ((r & 3) != 0) {
    maria_palette[r >> 2][r & 3] = data;
  } else if (r == kBackgrnd) {
    maria_backcolor = data;
  } else if (r == kWsync) {
    m6502ReleaseTimeslice();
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
        maria_scanline >= kMariaFirstScanline && maria_scanline <= kLastVisibleScanline;
    return visible ? 0x00 : kMstatVblank;
  }
  log_error("undefined MARIA read %x\n", r);
  return memory[kRegisterImage + r];
}

void init_MARIA() {
  std::memset(maria_frame, 0, sizeof maria_frame);
  std::memset(maria_palette, 0, sizeof maria_palette);
  maria_write_mode = 0;
  maria_scanline = 0;
  maria_dmaon = 0;
  maria_dll = 0;
  maria_dmaon_pending = 0;
}

void maria_draw_scanline() {
  uint8_t* row = maria_frame[maria_scanline];
  std::memset(row, static_cast<uint8_t>(maria_backcolor), kMariaWidth);
  const uint8_t ctrl = memory[kCtrlAddress];
  const bool wide_chars = (ctrl & kCtrlWideChars) != 0;
  unsigned dl = maria_dl & kAddressMask;
  for (int headers = 0; headers < kMariaMaxHeadersPerScanline && image(dl + 1) != 0; ++headers) {
    MariaObject object;
    dl = (dl + read_header(dl, &object)) & kAddressMask;
    draw_header_object(object, (ctrl & kCtrlReadMode) | maria_write_mode, wide_chars, row);
  }
}

void a7800_interrupt() {
  ++maria_scanline;
  maria_dli = 0;
  if (maria_scanline == kMariaFirstScanline && (maria_dmaon_pending || maria_dmaon)) {
    maria_dmaon = 1;
    maria_dmaon_pending = 0;
    maria_dll = (memory[kDpphAddress] << 8) | memory[kDpplAddress];
    load_dll_entry(maria_dll);
  }
  if (maria_scanline >= kMariaFirstScanline && maria_dmaon) {
    if (maria_scanline <= kMariaLastDrawnScanline && frame_skip == 0) maria_draw_scanline();
    if (maria_offset == 0) {
      maria_dll = (maria_dll + kEntrySize) & kAddressMask;
      load_dll_entry(maria_dll);
    } else {
      --maria_offset;
    }
  }
  // The NMI goes in at the end of the step that loaded the flagged entry, so
  // its handler runs in the slice before that zone's first line is drawn.
  if (maria_dli) {
    maria_dli = 0;
    m6502nmi();
  }
}
