// MARIA, the graphics chip. The CPU writes its registers at 0x20-0x3F
// (mirrored at 0x120, 0x220 and 0x320); every write is also kept as a byte in
// the image at 0x20 + register, which is where DPPH (0x2C), DPPL (0x30) and
// CTRL (0x3C) live for the rest of the machine. The frame loop calls
// a7800_interrupt() after each scanline's CPU slice: it counts the scanline,
// fetches the display-list list at scanline 16, draws scanlines 16-259 into
// maria_frame through maria_draw_scanline() and walks the list from zone to
// zone. Within the scanline, maria_line_dma() says how long MARIA's DMA halts
// the CPU and whether it raises the CPU's NMI for a display-list interrupt.
//
// Registers that do something: BACKGRND, the 24 palette colours (register r
// with r & 3 != 0 is colour r & 3 of palette r >> 2), WSYNC (halts the CPU
// to the next scanline), MSTAT (bit 7: vertical blank), CHARBASE and CTRL (bit 7 colour
// kill, DMA bits 6-5, character width bit 4, border bit 3, kangaroo bit 2,
// read mode bits 1-0). Every other read is logged.
//
// A scanline is built as the chip builds it: objects are written into a line
// RAM of 160 visible cells (palette and two data bits each) by their write
// mode (0: four cells a byte; 1: two cells a byte, the byte's low bits giving
// the palette), and the read mode shows each cell as two positions of the
// row: 160A/160B (read mode 00), 320D/320B (10), 320A/320C (11). Read mode 01
// is not a mode and is logged. Lines DMA does not build show the background
// inside the display window and the border above and below it.
//
// DMA states, kept in maria_dmaon / maria_dmaon_pending:
//   off 0/0 --CTRL 10--> armed 0/1 --scanline 16--> on 1/0
//   on --CTRL 10--> on and re-armed 1/1 --scanline 16--> on
//   any --CTRL 00, 01 or 11--> off, at once
//
// One scanline, as the frame loop drives it (CPU cycles of 114):
//   the CPU runs 7 cycles; MARIA's DMA builds the next line, halting the CPU
//   for maria_line_dma().cpu_cycles, and a display-list interrupt it found
//   goes to the CPU; the CPU runs the rest of the line; a7800_interrupt()
//   then counts the line and draws it.
// WSYNC (maria_wsync) halts the CPU to the start of the next scanline.
//
// DMA costs, in MARIA cycles (4 to a CPU cycle): the start-up and the
// shut-down (which takes in the end of the list and, on a zone's last line,
// the next display-list-list entry); each header byte read from RAM; each
// graphics byte from the cartridge; an indirect object reads the character
// number and then one graphics byte, or two with wide characters. Holey DMA's
// skipped bytes cost what a read costs. The CPU keeps at least the 7 cycles
// before DMA starts.
//
// TV standards: NTSC has 262 scanlines and 60 frames a second; PAL 313 and
// 50, and its display window starts on the same scanline and ends 50 lines
// later (293 lines against NTSC's 243).
#pragma once

#include <cstdint>

struct StateWriter;
struct StateReader;

#include "machine/m6502.h"

constexpr int kMariaFirstScanline = 16;   // the display starts here
constexpr int kMariaLastDrawnScanline = 259;   // NTSC; PAL draws kMariaPalExtraLines more
constexpr int kMariaWidth = 320;
constexpr int kMariaNtscScanlines = 262;
constexpr int kMariaPalScanlines = 313;
constexpr int kMariaPalExtraLines = 50;  // PAL's display window is this much longer
constexpr int kMariaHeight = kMariaPalScanlines;  // rows of the frame, enough for PAL

// The most display-list headers walked for one scanline. A scanline gives
// MARIA 456 cycles of DMA time and the shortest header costs 8 of them, so no
// display list the chip can really show reaches 57 headers; the cap only ends
// lists in memory that has no end header.
constexpr int kMariaMaxHeadersPerScanline = 128;

constexpr int kMariaCyclesPerCpuCycle = 4;
constexpr int kMariaCpuCyclesBeforeDma = 7;   // from the start of a scanline to MARIA's DMA
constexpr int kMariaMostDmaCpuCycles = 114 - kMariaCpuCyclesBeforeDma;
constexpr int kMariaDmaStartup = 12;
constexpr int kMariaDmaShutdown = 23;
constexpr int kMariaRamRead = 2;   // a display-list byte (lists live in RAM)
constexpr int kMariaRomRead = 3;   // a graphics or character byte

extern int maria_backcolor;                // BACKGRND colour number
extern int maria_palette[8][4];            // [palette][colour 1-3]; column 0 stays 0
extern unsigned int maria_charbase;        // CHARBASE * 256
extern int maria_dmaon;                    // 1 while display-list DMA is on
extern int maria_dmaon_pending;            // 1 from a CTRL write that arms DMA until scanline 16
extern int maria_scanline;                 // last scanline stepped, 1-262; 0 between frames
extern unsigned int maria_dll;             // address of the current display-list-list entry
extern unsigned int maria_dl;              // address of the current zone's display list
extern int maria_offset;                   // line offset within the zone, 15 down to 0
extern int maria_holey;                    // holey-DMA mode of the zone, 0-3
extern int maria_dli;                      // 0x80 from a DMA that raised the display-list interrupt until the CPU takes it
extern int maria_wsync;                    // 1 from a WSYNC write until the scanline ends
extern int maria_pal_tv;                      // 1 on a PAL console, else 0 (NTSC)
extern int maria_write_mode;               // 0 or 4 (write mode 1), from the last extended header
// The frame: row y is scanline y, one colour number per pixel. Rows 16-259
// are built from the display lists, or show the background while DMA is off;
// the others show the border. Skipped frames leave every row as it was. The
// host shows it and writes snapshots from it.
extern uint8_t maria_frame[kMariaHeight][kMariaWidth];

// One display-list header as MARIA reads it.
struct MariaHeader {
  unsigned data_addr;  // graphics data, or character numbers when indirect
  int hpos;            // horizontal position: the first cell the object writes
  int width;           // data bytes, 1-32
  int palette;         // 0-7
  bool extended;       // the 5-byte form, which also sets the write mode
  bool indirect;       // extended form only
  bool write_mode_1;   // extended form: write mode 1 (maria_write_mode 4) from here on
  int size;            // 4 or 5 bytes
};
// Decodes the header at address `dl` as MARIA sees memory, without changing
// MARIA's state; the renderer and the monitor's display-list dump both use it.
void maria_decode_header(unsigned dl, MariaHeader* header);
// True when the header at `dl` ends its list (its second byte is 0).
bool maria_header_ends_list(unsigned dl);

// Register handlers of the address map (the record argument is not used).
void MARIA_w(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);
uint8_t MARIA_r(uint32_t offset, MemoryReadByte* psMemRead);
// Frame, palette, write mode, scanline, DLL address and DMA back to 0.
void init_MARIA();

// The frame's timing on this console's TV standard.
int maria_scanlines_per_frame();   // 262 or 313
int maria_frames_per_second();     // 60 or 50
int maria_last_drawn_scanline();   // 259 or 309
// The frame row a window whose top is `first_line` on NTSC starts at: on PAL
// half the display window's extra lines lower, so that a picture centred in
// the display window is centred in the window too.
int maria_window_first_row(int first_line);
// MARIA's step for one scanline, after that scanline's CPU slice.
void a7800_interrupt();

// What MARIA's DMA does in the scanline under way, building line
// maria_scanline + 1: the CPU cycles it halts the CPU for (0 where nothing is
// built), and whether the display-list-list entry it fetches carries the
// interrupt flag. Changes nothing.
struct MariaLineDma {
  int cpu_cycles = 0;
  bool dli = false;
};
MariaLineDma maria_line_dma();
// MARIA cycles of the DMA that builds one line from the list at `dl`.
int maria_list_dma_cycles(unsigned dl, bool wide_chars);
// Builds row maria_scanline from the display list at maria_dl.
void maria_draw_scanline();

// MARIA's registers, DMA, zone and line state as section "MARI" of a machine
// state, and the frame as section "FRAM" (a state can do without it: the
// next drawn frame builds it again). A load refuses a zone or scanline the
// chip cannot be in.
void maria_save_state(StateWriter* w);
void maria_save_frame(StateWriter* w);
void maria_load_state(StateReader* r);
void maria_load_frame(StateReader* r);
