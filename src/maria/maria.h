// MARIA, the graphics chip. Its state is the struct `maria` (MariaState,
// below), owned here; the picture it draws is maria_frame.
//
// The CPU writes its 32 registers at 0x20-0x3F (mirrored at 0x120, 0x220
// and 0x320) through maria_write, which keeps every byte as written in
// maria.registers; maria_read answers MSTAT from the scanline and any other
// register with the byte last written there (and logs it). The address-space
// image holds no copy of them.
//
// Registers that do something: BACKGRND, the 24 palette colours (register r
// with r & 3 != 0 is colour r & 3 of palette r >> 2), WSYNC (halts the CPU
// to the next scanline), MSTAT (bit 7: vertical blank), DPPH and DPPL (the
// display-list list, taken at scanline 16), CHARBASE and CTRL (bit 7 colour
// kill, DMA bits 6-5, character width bit 4, border bit 3, kangaroo bit 2,
// read mode bits 1-0). Every other read is logged.
//
// What the frame loop (machine/vmachine.cpp) calls, in order:
//   maria_reset()             once, when the machine is set up
//   maria.draw_frame = ...    before each frame: false skips its drawing
//   for each scanline:
//     (the CPU runs its first 7 cycles, and the instruction under way then)
//     maria_run_dma(start)    the line's DMA: at scanline 16 it takes the
//                             display-list list's address; it builds the line
//                             RAM of scanlines 16-259 from the display list
//                             with CTRL, CHARBASE and memory as they are now,
//                             and says how long it halts the CPU and whether
//                             it raises the display-list interrupt (the loop
//                             sets maria.dli, and clears it as the CPU takes it)
//     (the CPU runs the rest of the line; a WSYNC write sets maria.wsync,
//      which the loop clears at the line's end)
//     maria_end_line()        counts the scanline, shows the line RAM in its
//                             row of maria_frame with the colours, read mode,
//                             border and colour kill as they are now, and
//                             walks the list from zone to zone
//   maria.scanline = 0        after the frame's last line
//
// A scanline is built as the chip builds it: objects are written into a line
// RAM of 160 visible cells (palette and two data bits each) by their write
// mode (0: four cells a byte; 1: two cells a byte, the byte's low bits giving
// the palette), and the read mode shows each cell as two positions of the
// row: 160A/160B (read mode 00), 320D/320B (10), 320A/320C (11). Read mode 01
// is not a mode and is logged. Lines DMA does not build show the background
// inside the display window and the border above and below it.
//
// DMA states, as maria.dma_on / maria.dma_armed:
//   off 0/0 --CTRL 10--> armed 0/1 --scanline 16--> on 1/0
//   on --CTRL 10--> on and re-armed 1/1 --scanline 16--> on
//   any --CTRL 00, 01 or 11--> off, at once
//
// DMA costs, in MARIA cycles (4 to a CPU cycle): the start-up and the
// shut-down (which takes in the end of the list and, on a zone's last line,
// the next display-list-list entry), and every byte read: headers, graphics
// and an indirect object's character numbers, each by where it is read (2
// in the console's RAM, 3 anywhere else, the cartridge port). An indirect
// object reads the character number and then one graphics byte, or two with
// wide characters. Holey DMA's skipped bytes cost what a read costs. The
// DMA starts after the CPU's first 7 cycles (and the instruction under way
// then) and must be done by the line's end: the reads of a list too long for
// that end where time runs out, and what they would have read is not drawn.
//
// TV standards: NTSC has 262 scanlines and 60 frames a second; PAL 313 and
// 50, and its display window starts on the same scanline and ends 50 lines
// later (293 lines against NTSC's 243).
#pragma once

#include <cstdint>

struct MemoryReadByte;
struct MemoryWriteByte;
struct StateIo;

constexpr int kMariaFirstScanline = 16;   // the display starts here
constexpr int kMariaLastDrawnScanline = 259;   // NTSC; PAL draws kMariaPalExtraLines more
constexpr int kMariaWidth = 320;
constexpr int kMariaNtscScanlines = 262;
constexpr int kMariaPalScanlines = 313;
constexpr int kMariaPalExtraLines = 50;  // PAL's display window is this much longer
constexpr int kMariaHeight = kMariaPalScanlines;  // rows of the frame, enough for PAL

// The registers, by number (address & 0x1F). Register r with r & 3 != 0 is
// colour r & 3 of palette r >> 2.
constexpr int kMariaRegisters = 32;
constexpr int kMariaPalettes = 8;
constexpr uint8_t kMariaBackgrnd = 0x00;
constexpr uint8_t kMariaWsync = 0x04;
constexpr uint8_t kMariaMstat = 0x08;
constexpr uint8_t kMariaDpph = 0x0C;     // display-list list, high byte
constexpr uint8_t kMariaDppl = 0x10;     // and low byte
constexpr uint8_t kMariaCharbase = 0x14; // page of the character graphics
constexpr uint8_t kMariaCtrl = 0x1C;
constexpr int maria_colour_register(int p, int c) { return p * 4 + c; }  // colour c of palette p

// CTRL's bits.
constexpr uint8_t kMariaCtrlColourKill = 0x80;       // monochrome: the colour burst is removed
constexpr uint8_t kMariaCtrlDmaBits = 0x60;
constexpr uint8_t kMariaCtrlDmaOn = 0x40;            // DMA bits 10; 00, 01 and 11 stop DMA
constexpr uint8_t kMariaCtrlWideChars = 0x10;        // two graphics bytes per character
constexpr uint8_t kMariaCtrlBackgroundBorder = 0x08; // border in BACKGRND, else black
constexpr uint8_t kMariaCtrlKangaroo = 0x04;         // zero pixels are written, not transparent
constexpr uint8_t kMariaCtrlReadMode = 0x03;

// A display-list-list entry: a control byte, then the display list's address
// high byte first. The control byte holds the display-list-interrupt flag,
// the zone's holey-DMA mode and its line offset (the zone's lines - 1).
constexpr unsigned kMariaEntrySize = 3;
constexpr uint8_t kMariaEntryDli = 0x80;
constexpr uint8_t kMariaEntryHoley = 0x60;
constexpr int kMariaEntryHoleyShift = 5;
constexpr uint8_t kMariaEntryOffset = 0x0F;

// The most display-list headers a listing walks for one scanline. The DMA
// time of a line ends any list, end header or not, before its 50th header
// (the shortest costs 8 cycles); a walk that does not count time stops here.
constexpr int kMariaMaxHeadersPerScanline = 128;

constexpr int kMariaCyclesPerCpuCycle = 4;
constexpr int kMariaCpuCyclesBeforeDma = 7;   // from the start of a scanline to MARIA's DMA
constexpr int kMariaLineCpuCycles = 114;
constexpr int kMariaMostDmaCpuCycles = kMariaLineCpuCycles - kMariaCpuCyclesBeforeDma;
constexpr int kMariaDmaStartup = 12;
constexpr int kMariaDmaShutdown = 23;
constexpr int kMariaRamRead = 2;   // a byte of the console's RAM
constexpr int kMariaRomRead = 3;   // a byte from the cartridge port
// The reads of a line's DMA that starts at CPU cycle `start` of the line end
// this many MARIA cycles after it, leaving the shut-down its time before the
// line ends.
constexpr int maria_dma_read_end(int start) {
  return (kMariaLineCpuCycles - start) * kMariaCyclesPerCpuCycle - kMariaDmaShutdown;
}

// Everything MARIA keeps from one call to the next, but the frame it draws.
// Each field: what it means (who writes it).
struct MariaState {
  // Each register as last written, by number (maria_write). The renderer
  // keeps its colours made from BACKGRND and the palette colours until
  // maria_write, maria_state or maria_reset changes them: storing here
  // straight does not reach the picture.
  uint8_t registers[kMariaRegisters];
  bool dma_on;         // display-list DMA runs (maria_end_line at scanline 16; a CTRL write stops it)
  bool dma_armed;      // a CTRL write asked for DMA, to start at scanline 16 (maria_write; maria_end_line)
  int scanline;        // last scanline stepped, 1-262 (313 PAL) (maria_end_line; the frame loop puts 0)
  uint16_t dll;        // address of the current display-list-list entry (maria_end_line)
  uint16_t dl;         // address of the current zone's display list, from that entry (maria_end_line)
  int offset;          // line offset within the zone, 15 down to 0 (maria_end_line)
  int holey;           // holey-DMA mode of the zone, 0-3 (maria_end_line)
  bool dli;            // a display-list interrupt the CPU has not taken yet (frame loop)
  bool wsync;          // WSYNC written: the CPU waits for the next scanline (maria_write; the frame loop clears it)
  bool write_mode_1;   // the last extended header chose write mode 1: 160B, 320B, 320C (renderer)
  bool pal;            // a PAL console, else NTSC (power-on, from the cartridge header)
  bool draw_frame;     // this frame is drawn, not skipped (frame loop, from the frame-skip countdown)
  // This line's DMA ran: its line RAM is built and its zone moves on at its
  // end (maria_run_dma; maria_end_line). Not in states, which leave the
  // line RAM out: maria_resume_line builds both again.
  bool line_dma;

  friend bool operator==(const MariaState&, const MariaState&) = default;
};
extern MariaState maria;

// The frame: row y is scanline y, one colour number per pixel. Rows 16-259
// are built from the display lists, or show the background while DMA is off;
// the others show the border. Skipped frames leave every row as it was. The
// host shows it and writes snapshots from it. It stays apart from
// MariaState: it is MARIA's output rather than what decides its next step,
// 100 KB that a state may leave out (section "FRAM") and that no comparison
// of MARIA's state needs to wade through.
extern uint8_t maria_frame[kMariaHeight][kMariaWidth];

// One display-list header as MARIA reads it.
struct MariaHeader {
  unsigned data_addr;  // graphics data, or character numbers when indirect
  int hpos;            // horizontal position: the first cell the object writes
  int width;           // data bytes, 1-32
  int palette;         // 0-7
  bool extended;       // the 5-byte form, which also sets the write mode
  bool indirect;       // extended form only
  bool write_mode_1;   // extended form: write mode 1 from here on
  int size;            // 4 or 5 bytes
};
// Decodes the header at address `dl` as MARIA sees memory, without changing
// MARIA's state; the renderer and the monitor's display-list dump both use it.
void maria_decode_header(unsigned dl, MariaHeader* header);
// True when the header at `dl` ends its list (its second byte is 0).
bool maria_header_ends_list(unsigned dl);
// The display-list list's address, from DPPH and DPPL as they are now.
uint16_t maria_dll_start();

// Register handlers of the address map (the record argument is not used).
void maria_write(uint32_t offset, uint8_t data, MemoryWriteByte* record);
uint8_t maria_read(uint32_t offset, MemoryReadByte* record);
// Power-on: every register, the DMA, zone and line state and the frame back
// to 0, frames drawn. The TV standard stays: it is the console's, set from
// the cartridge header.
void maria_reset();

// The frame's timing on this console's TV standard.
int maria_scanlines_per_frame();   // 262 or 313
int maria_frames_per_second();     // 60 or 50
int maria_last_drawn_scanline();   // 259 or 309
// The frame row a window whose top is `first_line` on NTSC starts at: on PAL
// half the display window's extra lines lower, so that a picture centred in
// the display window is centred in the window too.
int maria_window_first_row(int first_line);
// MARIA's step at the end of a scanline, after that scanline's CPU slice.
void maria_end_line();

// The DMA of the scanline under way, which builds line maria.scanline + 1,
// starting at CPU cycle `start` of the line (7, or later when the CPU's
// instruction under way then ran past it) and ending by the line's end:
// the CPU cycles it halts the CPU for (0 where nothing is built), and
// whether the display-list-list entry it fetches carries the interrupt flag.
// The last byte it fetched is left on the data bus.
struct MariaLineDma {
  int cpu_cycles = 0;
  bool dli = false;
};
MariaLineDma maria_run_dma(int start);
// A state loaded between this line's DMA and its end: the DMA is taken as
// run, and the line RAM, which states do not keep, is built again from the
// list as it is now.
void maria_resume_line();
// MARIA cycles of the DMA that builds one line from the list at `dl`, at the
// zone's line offset; changes nothing.
int maria_list_dma_cycles(unsigned dl, bool wide_chars);
// Both steps of one line at once, as when nothing changes between them:
// builds the line RAM from the display list at maria.dl and shows it in row
// maria.scanline.
void maria_draw_scanline();

// A run of graphics bytes an object merges into the line RAM without
// kangaroo mode: cells whose two data bits are 0 keep what they held.
struct MariaRun {
  const uint8_t* data;           // graphics bytes, or character numbers when char_graphics is set
  int count;                     // bytes, or characters, of data
  const uint8_t* char_graphics;  // the line's character graphics, indexed by character number; or null
  int char_bytes;                // graphics bytes per character: 1, or 2 with wide characters
  bool write_mode_1;             // two cells a byte, else four
  int palette;                   // the header's, 0-7
};
// How the renderer merges a run: kWide eight graphics bytes at a time with
// the host's vector instructions where it has them (byte by byte where it
// has none), kBytewise one byte at a time. Both leave the same cells; both
// are callable so that a test can hold them to that. `cells` is the run's
// first cell, with 32 bytes of room past its last.
enum class MariaMerge { kBytewise, kWide };
void maria_merge_run(const MariaRun& run, uint8_t* cells, MariaMerge how);

// MARIA's registers, DMA, zone and line state as section "MARI" of a machine
// state (all of `maria` but draw_frame, which the frame loop sets for each
// frame, and line_dma), saved or loaded as `io` says. A load refuses a zone or scanline
// the chip cannot be in.
void maria_state(StateIo* io);
// The frame as section "FRAM". A state can do without it: the next drawn
// frame builds it again.
void maria_frame_state(StateIo* io);
