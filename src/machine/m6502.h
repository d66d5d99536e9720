// Our NMOS 6502 core. It keeps one context of its own: callers copy a context
// record in with m6502SetContext and out with m6502GetContext.
//
// Opcode and operand fetches and the vectors read the image through the page
// table m6502Pages (sixteen 4 KB pages; null means m6502Base itself), so that
// a bank switch is a change of a few pointers; the stack (page one) uses
// m6502Base directly. Every other data access goes through the handler
// tables: the first record with lowAddr <= address <= highAddr handles it, and
// the image serves any address that no record covers. A table ends with a
// record whose lowAddr is 0xFFFFFFFF. The tables must not change while the
// core uses them; the core builds a per-address dispatch map from them the
// first time m6502SetContext sees a table (by pointer and contents).
//
// Cycle rules, the NMOS chip's: every instruction costs its base count; a
// taken branch one more, two when it lands in another page; an indexed read
// (abs,X, abs,Y, (zp),Y) whose address leaves its base's page one more. A
// slice stops before an instruction whose base count does not fit in what is
// left of it; a branch or page crossing may carry its last instruction a
// cycle or two past the end. Leftover cycles are dropped by the next
// m6502exec call.
#pragma once

#include <cstdint>

struct MemoryReadByte;
struct MemoryWriteByte;

struct StateWriter;
struct StateReader;

using MemoryReadHandler = uint8_t (*)(uint32_t offset, MemoryReadByte* psMemRead);
using MemoryWriteHandler = void (*)(uint32_t offset, uint8_t data, MemoryWriteByte* psMemWrite);

struct MemoryReadByte {
  uint32_t lowAddr;
  uint32_t highAddr;
  MemoryReadHandler memoryCall;
  void* pUserArea;
};

struct MemoryWriteByte {
  uint32_t lowAddr;
  uint32_t highAddr;
  MemoryWriteHandler memoryCall;
  void* pUserArea;
};

constexpr uint32_t kEndOfTable = 0xFFFFFFFF;

struct m6502context {
  uint8_t* m6502Base;                 // the 64 KB image of the address space
  MemoryReadByte* m6502MemoryRead;    // read handler table
  MemoryWriteByte* m6502MemoryWrite;  // write handler table
  uint16_t m6502af;                   // A in the low byte, P in the high byte
  uint16_t m6502pc;
  uint8_t m6502x;
  uint8_t m6502y;
  uint8_t m6502s;      // stack byte at 0x0100 + S
  uint8_t irqPending;  // 1 while an IRQ waits for I to clear
  uint8_t slowHalves;  // half cycles slow accesses owe that no slice has taken yet (0 or 1 between them)
  uint8_t* const* m6502Pages;  // 16 pointers: the 4 KB reads see in each page, or null
};
typedef struct m6502context CONTEXTM6502;

// What m6502exec returns when the slice ran out (or was released).
constexpr uint32_t kSliceDone = 0x80000000;

uint32_t m6502GetContextSize();
void m6502SetContext(void* context);
void m6502GetContext(void* context);
// Points the context in use at another page table (null: m6502Base itself).
void m6502SetPages(uint8_t* const* pages);

// A, X, Y = 0; S = 0xFF; P = 0x22; irqPending = slowHalves = 0; PC = word at 0xFFFC.
void m6502reset();

// Runs one slice of `cycles` cycles. Returns kSliceDone, or the address of a
// halting (JAM) opcode, on which PC stays. Also returns kSliceDone when the
// breakpoint was reached (see m6502SetBreakpoint).
uint32_t m6502exec(uint32_t cycles);

// Runs exactly one instruction, whatever its cycle cost; same result as
// m6502exec. The breakpoint is not checked.
uint32_t m6502step();

// Remaining cycles = 1: the instruction under way completes, then the slice ends.
void m6502ReleaseTimeslice();

// Inside a memory handler: the access under way runs at the slow clock, one
// and a half cycles. Every second such half cycle takes a cycle off the slice
// (the odd half waits for the next slow access, in this slice or a later
// one). Outside a slice (a debugger's access) it costs nothing.
void m6502SlowCycle();

uint32_t m6502nmi();
uint32_t m6502int();

// Cycles run since the count was last cleared; a non-zero flag clears it.
uint32_t m6502GetElapsedTicks(uint32_t clear);

// Cycles of the last slice that were not run (0 after a slice ran out).
// A slice stopped at the breakpoint or a watch can be finished with
// m6502exec(this).
uint32_t m6502GetRemainingCycles();

// Inside a memory handler: the cycles of the slice under way, the instruction
// that called the handler counted whole. 0 outside a slice.
uint32_t m6502GetSliceCycles();

// Run-to support for the monitor: when an m6502exec slice is about to execute
// the instruction at `address`, it stops there instead, with PC on it, clears
// the breakpoint and sets the hit flag. kNoBreakpoint switches it off.
constexpr uint32_t kNoBreakpoint = 0xFFFFFFFF;
void m6502SetBreakpoint(uint32_t address);
// Returns 1 once after a slice stopped at the breakpoint, then 0.
int m6502TakeBreakpointHit();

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
constexpr uint8_t kM6502WatchReturn = 0x20;  // only in a hit: see m6502SetReturnStop
constexpr uint8_t kM6502WatchCount = 0x40;   // only in a hit: see m6502SetInstructionStop
struct M6502WatchHit {
  uint8_t kind;       // one kM6502Watch* flag
  uint16_t address;   // the instruction's, or the data access's
  uint16_t pc;        // read or write: the instruction that made the access;
                      // otherwise the instruction run before the stop
  uint8_t before;     // write: the byte the CPU's view held there before; read: the byte read
  uint8_t value;      // the byte read or written
};
// Sets the flags of `address` (0 clears them).
void m6502SetWatch(uint16_t address, uint8_t kinds);
uint8_t m6502GetWatch(uint16_t address);
// The first watch met since the last call, once: 1 and `hit` filled, else 0.
// A write replaces a read met by the same instruction.
int m6502TakeWatchHit(M6502WatchHit* hit);
// On: a slice stops before a BRK instruction, as at an execute watch.
void m6502SetStopOnBrk(bool on);

// The registers, the waiting IRQ and the half cycle slow accesses still owe,
// as section "CPU " of a machine state. States are taken between slices, so
// nothing else of a slice is kept; a load drops a stop at an execute watch
// that was taken.
void m6502SaveState(StateWriter* w);
void m6502LoadState(StateReader* r);

// A slice stops, once, after an RTS or RTI that leaves S above `s`: the
// return from the subroutine or handler that was running with S at `s`.
// kNoReturnStop switches it off.
constexpr int kNoReturnStop = -1;
void m6502SetReturnStop(int s);

// Instructions run since power-on, slices and steps alike; a debugger going
// back in time sets it to the count of the state it went to.
uint64_t m6502InstructionsRun();
void m6502SetInstructionsRun(uint64_t count);
// A slice stops, once, before the instruction that would make the count
// above more than `count`, as at an execute watch. kNoInstructionStop
// switches it off.
constexpr uint64_t kNoInstructionStop = ~uint64_t{0};
void m6502SetInstructionStop(uint64_t count);

// A tracer: called before each instruction a slice runs, with the registers
// as they are then (P packed). Null switches it off; the hook may do so.
struct M6502Registers {
  uint16_t pc;
  uint8_t a, x, y, s, p;
};
using M6502TraceHook = void (*)(const M6502Registers& registers);
void m6502SetTraceHook(M6502TraceHook hook);
