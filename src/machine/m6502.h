// Our NMOS 6502 core. It owns the registers: the machine reads and sets them
// with m6502_get_registers and m6502_set_registers, and attaches the address
// space once with m6502_attach.
//
// Opcode and operand fetches and the vectors read the image through the page
// table (sixteen 4 KB pages; null means the image itself), so that a bank
// switch is a change of a few pointers; the stack (page one) uses the image
// directly. Every other data access goes through the handler tables: the
// first record with lowAddr <= address <= highAddr handles it, and the image
// serves any address that no record covers. A table ends with a record whose
// lowAddr is 0xFFFFFFFF. The core resolves the tables into per-address
// dispatch maps when they are attached; after a record changes,
// m6502_rebuild_map makes the core see it.
//
// Cycle rules, the NMOS chip's: every instruction costs its base count; a
// taken branch one more, two when it lands in another page; an indexed read
// (abs,X, abs,Y, (zp),Y) whose address leaves its base's page one more. A
// slice stops before an instruction whose base count does not fit in what is
// left of it; a branch or page crossing may carry its last instruction a
// cycle or two past the end. Leftover cycles are dropped by the next
// m6502_run call. A read-modify-write instruction writes the byte it read
// back before writing the result, as the chip does: a device behind the
// address sees three accesses.
#pragma once

#include <cstdint>

#include "machine/handler_table.h"

struct StateIo;

// The registers, P packed into one byte (a slice leaves its unused bit set
// and B clear).
struct M6502Registers {
  uint16_t pc;
  uint8_t a, x, y, s, p;
};

// What m6502_run returns when the slice ran out (or was released).
constexpr uint32_t kSliceDone = 0x80000000;

// The cycles the chip takes to enter an interrupt handler, BRK's as well.
constexpr int kM6502InterruptCycles = 7;
constexpr int kM6502LongestInstruction = 7;  // cycles, before page-crossing and branch extras

// Gives the core its address space: the 64 KB image, the read and write
// handler tables (null: none) and the page table (null: the image itself),
// and builds the dispatch maps. The registers are left as they are.
void m6502_attach(uint8_t* base, MemoryReadByte* reads, MemoryWriteByte* writes,
                  uint8_t* const* pages);
// Builds the dispatch maps again from the attached tables, whose records
// changed. The core keeps the maps of a few tables, so a table that returns
// to an earlier contents costs no rebuild.
void m6502_rebuild_map();
// Points the core at another page table (null: the image itself).
void m6502_set_pages(uint8_t* const* pages);

// A data read or write made from outside a slice (a debugger, a test) exactly
// as an instruction's would be: through the dispatch maps to the record the
// CPU would take, whose handler runs with all its side effects, or else to
// the image (reads through the page table). No watch is checked and no cycle
// is counted.
uint8_t m6502_bus_read(uint16_t address);
void m6502_bus_write(uint16_t address, uint8_t data);

M6502Registers m6502_get_registers();
// Sets every register; a waiting IRQ and owed slow half cycles stay.
void m6502_set_registers(const M6502Registers& registers);

// A, X, Y = 0; S = 0xFF; P = 0x22; no IRQ waiting and no half cycle owed;
// PC = word at 0xFFFC.
void m6502_reset();

// Runs one slice of `cycles` cycles. Returns kSliceDone, or the address of a
// halting (JAM) opcode, on which PC stays. Also returns kSliceDone when the
// breakpoint was reached (see m6502_set_breakpoint).
uint32_t m6502_run(uint32_t cycles);

// Runs instructions while any of `cycles` is left: the last one completes
// however far past the end it runs (the 6502 lets go of the bus, and takes
// an interrupt, only between instructions). Same result as m6502_run.
uint32_t m6502_run_through(uint32_t cycles);

// The last byte the data bus carried: what an address with nothing behind
// it reads. Inside a read handler, the byte fetched just before the access:
// the high byte of the operand or pointer that gave its address. Between
// slices, the last such byte or byte a handler gave, or the last one
// MARIA's DMA fetched after it.
uint8_t m6502_data_bus();
void m6502_set_data_bus(uint8_t value);

// Runs exactly one instruction, whatever its cycle cost; same result as
// m6502_run. The breakpoint is not checked.
uint32_t m6502_step();

// Remaining cycles = 1: the instruction under way completes, then the slice ends.
void m6502_release_slice();

// Inside a memory handler: the access under way runs at the slow clock, one
// and a half cycles. Every second such half cycle takes a cycle off the slice
// (the odd half waits for the next slow access, in this slice or a later
// one). Outside a slice (a debugger's access) it costs nothing.
void m6502_slow_cycle();

// Enters the NMI handler between instructions: PC and P (B clear) are
// pushed, I is set and PC comes from 0xFFFA. The cycles it takes
// (kM6502InterruptCycles) are the caller's to count.
void m6502_nmi();
// The IRQ line: entered as the NMI is (vector 0xFFFE) when I is clear;
// otherwise it waits, and is entered as soon as CLI or RTI clears I. True
// when it waits.
bool m6502_irq();
// The IRQ pin as a chip holds it: while low, CLI and RTI that leave I clear
// enter the handler, and so does m6502_take_irq_line between slices. The
// pin's level belongs to the chip that drives it; states do not keep it.
void m6502_set_irq_line(bool low);
// Between slices: enters the IRQ handler (as m6502_irq does) when the pin is
// low and I is clear. True when it did; the cycles are the caller's to count.
bool m6502_take_irq_line();

// Cycles run since the count was last cleared; `clear` clears it.
uint32_t m6502_elapsed_cycles(bool clear);

// Cycles of the last slice that were not run (0 after a slice ran out).
// A slice stopped at the breakpoint or a watch can be finished with
// m6502_run(this).
uint32_t m6502_remaining_cycles();

// Inside a memory handler: the cycles of the slice under way, the instruction
// that called the handler counted whole. 0 outside a slice.
uint32_t m6502_slice_cycles();

// Run-to support for the monitor: when an m6502_run slice is about to execute
// the instruction at `address`, it stops there instead, with PC on it, clears
// the breakpoint and sets the hit flag. kNoBreakpoint switches it off.
constexpr uint32_t kNoBreakpoint = 0xFFFFFFFF;
void m6502_set_breakpoint(uint32_t address);
// True once after a slice stopped at the breakpoint, then false.
bool m6502_take_breakpoint_hit();

// Breakpoints and watchpoints for a debugger, any number of them: flags per
// address. An execute watch stops a slice before the instruction at the
// address, like the breakpoint above but kept; the next slice runs that
// instruction. A read or write watch ends the slice after the instruction
// that made the access. An empty watch marks an address that holds no memory:
// the slice stops before running anything there, as at an execute watch.
// While no flag is set and BRK stops are off the core checks none of them.
constexpr uint8_t kM6502WatchExecute = 0x01;
constexpr uint8_t kM6502WatchRead = 0x02;
constexpr uint8_t kM6502WatchWrite = 0x04;
constexpr uint8_t kM6502WatchEmpty = 0x08;
constexpr uint8_t kM6502WatchBrk = 0x10;     // only in a hit: a BRK was about to run
constexpr uint8_t kM6502WatchReturn = 0x20;  // only in a hit: see m6502_set_return_stop
constexpr uint8_t kM6502WatchCount = 0x40;   // only in a hit: see m6502_set_instruction_stop
struct M6502WatchHit {
  uint8_t kind;       // one kM6502Watch* flag
  uint16_t address;   // the instruction's, or the data access's
  uint16_t pc;        // read or write: the instruction that made the access;
                      // otherwise the instruction run before the stop
  uint8_t before;     // write: the byte the CPU's view held there before; read: the byte read
  uint8_t value;      // the byte read or written
};
// Sets the flags of `address` (0 clears them).
void m6502_set_watch(uint16_t address, uint8_t kinds);
uint8_t m6502_get_watch(uint16_t address);
// The first watch met since the last call, once: true and `hit` filled.
// A write replaces a read met by the same instruction.
bool m6502_take_watch_hit(M6502WatchHit* hit);
// On: a slice stops before a BRK instruction, as at an execute watch.
void m6502_set_stop_on_brk(bool on);

// Saves or loads the registers, the waiting IRQ and the half cycle slow
// accesses still owe, as section "CPU " of a machine state: A and P as one
// 16-bit word (A low), PC, X, Y, S, the waiting IRQ as a byte and the owed
// halves as 32 bits. States are taken between slices, so nothing else of a
// slice is kept; a load drops a stop at an execute watch that was taken.
void m6502_state(StateIo* io);

// A slice stops, once, after an RTS or RTI that leaves S above `s`: the
// return from the subroutine or handler that was running with S at `s`.
// kNoReturnStop switches it off.
constexpr int kNoReturnStop = -1;
void m6502_set_return_stop(int s);

// Instructions run since power-on, slices and steps alike; a debugger going
// back in time sets it to the count of the state it went to.
uint64_t m6502_instructions_run();
void m6502_set_instructions_run(uint64_t count);
// A slice stops, once, before the instruction that would make the count
// above more than `count`, as at an execute watch. kNoInstructionStop
// switches it off.
constexpr uint64_t kNoInstructionStop = ~uint64_t{0};
void m6502_set_instruction_stop(uint64_t count);

// Polling loops. A round of one read of memory (LDA, LDX, LDY, BIT, CMP,
// CPX, CPY, AND, ORA or EOR, zero page or absolute), at most one operation on
// the registers (AND, ORA, EOR, CMP, CPX or CPY immediate, a transfer between
// A and X or Y, a shift or rotation of A, CLC, SEC, NOP) and a conditional
// branch back to the read, which leaves the registers, the flags and the
// data bus as it found them, waits for its location to change. While that
// location holds, a slice counts such rounds in one step: the cycles, the
// instruction count and everything else come out as if it had run them, and
// the round that crosses the slice's end runs as usual. The image holds for
// the whole slice (only the CPU writes it between slices); an address a
// handler serves holds only as long as its handler's steady-read function
// says. Off while a debugger watches or traces the CPU, and in single steps.
// The last loop found whose location holds for a whole slice and leaves no
// trace is kept: a later slice that starts anywhere in it, or comes back to
// its start, is counted out at once while the location gives what it gave.
// To learn that, the core calls the location's handler itself, at the cycle
// the slice's own first read of it comes, then its steady-read function.
//
// A steady-read function: called with the clock as the handler saw it at its
// last read of `address`, the cycles from then during which a read there
// gives the same byte and has no effect that a later read would not have
// again (0: a read may change something; UINT64_MAX: until the slice ends).
using M6502SteadyRead = uint64_t (*)(uint16_t address);
// Declares how long reads through `handler` hold (at most 16 handlers).
// `leaves_trace`: a read changes something that the next read sets again
// (the RIOT's timer flag is cleared), so the loop's last read is run.
void m6502_set_steady_read(MemoryReadHandler handler, M6502SteadyRead steady, bool leaves_trace);
// On by default; off runs every round (a test compares the two).
void m6502_set_loop_skipping(bool on);
// Instructions that skipped rounds stood for, since power-on.
uint64_t m6502_skipped_instructions();

// A tracer: called before each instruction a slice runs, with the registers
// as they are then. Null switches it off; the hook may do so.
using M6502TraceHook = void (*)(const M6502Registers& registers);
void m6502_set_trace_hook(M6502TraceHook hook);
