// The NMOS 6502 core: one interpreter loop over a switch on the opcode, with
// the registers in locals while a slice runs. N and Z are kept lazily as the
// values they were last taken from; P is packed only when it is pushed or read.
#include "machine/m6502.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "log/error_log.h"
#include "machine/m6502_opcodes.h"
#include "machine/m6502map.h"
#include "state/state_io.h"

namespace {

constexpr uint16_t kStackPage = 0x0100;
constexpr uint16_t kNmiVector = 0xFFFA;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kIrqVector = 0xFFFE;

constexpr uint8_t kFlagC = 0x01;
constexpr uint8_t kFlagZ = 0x02;
constexpr uint8_t kFlagI = 0x04;
constexpr uint8_t kFlagD = 0x08;
constexpr uint8_t kFlagB = 0x10;
constexpr uint8_t kFlagUnused = 0x20;  // reads as 1 on the NMOS chip
constexpr uint8_t kFlagV = 0x40;
constexpr uint8_t kFlagN = 0x80;
constexpr uint8_t kResetP = kFlagUnused | kFlagZ;
constexpr uint8_t kResetS = 0xFF;

// ANE and LXA mix A with a constant that varies between chips; this is the
// value the NMOS test data was taken with.
constexpr uint8_t kAneLxaMagic = 0xEE;

// The cycle counts of the opcode table, as one byte each for the hot loop.
constexpr std::array<uint8_t, 256> kCycles = [] {
  std::array<uint8_t, 256> cycles{};
  for (int opcode = 0; opcode < 256; ++opcode) cycles[opcode] = kM6502Opcodes[opcode].cycles;
  return cycles;
}();
// A slice run through to its end starts an instruction on any cycle left.
constexpr std::array<uint8_t, 256> kAnyCycle = [] {
  std::array<uint8_t, 256> one{};
  one.fill(1);
  return one;
}();
// BRK enters its handler by the sequence every interrupt uses.
static_assert(kCycles[0x00] == kM6502InterruptCycles);

// 1 for the indexed reads that take a cycle more when their address lands in
// another page than its base's; stores and read-modify-write instructions
// always take that cycle and count it in their base.
constexpr std::array<uint8_t, 256> kPageCross = [] {
  std::array<uint8_t, 256> cross{};
  for (int opcode = 0; opcode < 256; ++opcode) cross[opcode] = kM6502Opcodes[opcode].page_cross;
  return cross;
}();

constexpr int kMaxSteadyReads = 16;

// A polling round has a read, at most one operation and a branch.
constexpr int kPollMaxInstructions = 3;

// A polling loop recognised in an earlier slice, kept so that a later slice
// that starts anywhere in it is counted out without running it: its code,
// its location and what that gave, and the registers and data bus before
// each of its instructions (packed by polling_key), with their cycles. Any
// change to what the core knows of its address space, a debugger's stop or
// loop skipping forgets it.
struct KnownPollingLoop {
  bool known;
  uint16_t start;                  // the read, where each round starts
  uint16_t address;                // the location the read takes
  uint8_t count;                   // instructions in a round
  uint8_t value;                   // what the location gave: while it does, the loop goes round
  uint8_t read_bus;                // the data bus as the location's handler sees it
  uint8_t entry;                   // the location's read dispatch entry
  const MemoryReadByte* record;    // its handler's record; null: the image
  MemoryReadHandler handler;       // what the record held
  int steady;                      // the handler's steady_reads slot
  uint8_t* code_page;              // the code page the loop was found in
  uint64_t code;                   // its bytes there, from `start`, masked by code_mask
  uint64_t code_mask;
  uint64_t state[kPollMaxInstructions];  // before each instruction (a round of two: the first again)
  M6502Registers regs[kPollMaxInstructions];  // the same, unpacked
  uint8_t cost[kPollMaxInstructions];    // base cycles
  uint8_t extra[kPollMaxInstructions];   // a taken branch's own
  uint8_t starts[2][kPollMaxInstructions];  // left for it to start: [0] by the cost rule, [1] run through
  int period;                      // cycles of a round
  int need[2];                     // left at a round's start for the whole round to run, by starts[]
};

// Everything the core keeps: its view of the address space, the registers
// between slices, the slice's bookkeeping and a debugger's stops.
struct M6502Core {
  uint8_t* base;                 // the 64 KB image of the address space
  MemoryReadByte* reads;         // read handler table, or null
  MemoryWriteByte* writes;       // write handler table, or null
  uint8_t* const* pages;         // the page table as attached, or null
  uint8_t* flat_pages[16];       // the pages of the image, for no page table
  uint8_t* const* code_pages;    // pages, or flat_pages
  const uint8_t* read_map;       // dispatch of reads
  const uint8_t* write_map;      // dispatch of writes

  M6502Registers regs;           // as the last slice left them
  bool irq_pending;              // an IRQ waits for I to clear
  uint8_t data_bus;              // the last byte on the data bus, as a slice left it or MARIA
  bool irq_line;                 // a chip holds the IRQ pin low: a level, taken again while it lasts
  uint8_t slow_halves;           // half cycles slow accesses owe that no slice has taken
                                 // yet (0 or 1 between slices)

  uint32_t elapsed;              // cycles run since the count was cleared
  uint32_t unrun;                // cycles the last slice left when it stopped at the breakpoint
  uint32_t slice_used;           // cycles of the slice under way up to the handler being called
  bool release;                  // a handler asked to end the slice
  bool handler_asks;             // a handler ended the slice or owes slow cycles
  bool in_slice;                 // a slice is running: slow cycles are charged to it
  uint64_t instructions;         // instructions run since power-on

  uint32_t breakpoint = kNoBreakpoint;
  bool breakpoint_hit;
  uint8_t watch[0x10000];        // kM6502Watch* flags of each address
  int watch_count;               // addresses with a flag set
  M6502WatchHit watch_hit;       // the first watch met in the last slice; kind 0: none
  uint32_t resume_pc = kNoBreakpoint;  // a stop here was taken: the next slice runs it
  bool stop_on_brk;              // a BRK stops the slice as an execute watch does
  uint16_t last_pc;              // while watching: the instruction that ran last
  uint8_t last_opcode;           // while watching: its opcode
  int return_stop = kNoReturnStop;  // stop after a return that leaves S above this
  uint64_t instruction_stop = kNoInstructionStop;  // stop once this many have run
  M6502TraceHook trace_hook;     // told of every instruction a slice runs
  uint8_t halt_logged[0x10000 / 8];  // one bit per address: halt already logged

  bool skip_polling = true;      // polling loops run their rounds in one step
  uint64_t skipped;              // instructions that skipped rounds stood for
  struct SteadyRead {
    MemoryReadHandler handler;
    M6502SteadyRead steady;
    bool leaves_trace;
  } steady_reads[kMaxSteadyReads];
  int steady_read_count;
  KnownPollingLoop loop;         // the last polling loop a slice counted out
};

M6502Core cpu;

// The known polling loop is counted out before a slice looks for any of a
// debugger's stops, so setting one forgets it, as does anything that changes
// what the core knows of the address space or of its reads.
void forget_polling_loop() { cpu.loop.known = false; }

uint8_t paged(uint16_t address) { return cpu.code_pages[address >> 12][address & 0xFFF]; }

uint8_t read_through_table(uint16_t address, uint8_t entry) {
  MemoryReadByte* record = entry == kM6502WalkTable ? m6502_find_read(cpu.reads, address)
                                                    : &cpu.reads[entry - 1];
  if (record == nullptr) return paged(address);
  return record->memoryCall(address, record);
}

void write_through_table(uint16_t address, uint8_t data, uint8_t entry) {
  MemoryWriteByte* record = entry == kM6502WalkTable ? m6502_find_write(cpu.writes, address)
                                                     : &cpu.writes[entry - 1];
  if (record == nullptr)
    cpu.base[address] = data;
  else
    record->memoryCall(address, data, record);
}

void log_halt(uint8_t opcode, uint16_t address) {
  uint8_t bit = static_cast<uint8_t>(1u << (address & 7));
  if (cpu.halt_logged[address >> 3] & bit) return;
  cpu.halt_logged[address >> 3] |= bit;
  log_error("CPU halted on opcode %02X at %04X\n", opcode, address);
}

uint16_t image_word(uint16_t address) {
  return static_cast<uint16_t>(paged(address) | paged(static_cast<uint16_t>(address + 1)) << 8);
}

// Polling loops: what each opcode may be in a round of one. The reads take
// one byte of memory (zero page or absolute) and change registers only; the
// immediate and implied operations work on the registers alone; a branch
// closes the round.
enum PollRole : uint8_t {
  kPollNone, kPollReadZp, kPollReadAbs, kPollImmediate, kPollImplied, kPollBranch
};
constexpr std::array<uint8_t, 256> kPollRoles = [] {
  std::array<uint8_t, 256> roles{};
  // LDA LDX LDY BIT CMP CPX CPY AND ORA EOR
  for (int op : {0xA5, 0xA6, 0xA4, 0x24, 0xC5, 0xE4, 0xC4, 0x25, 0x05, 0x45}) roles[op] = kPollReadZp;
  for (int op : {0xAD, 0xAE, 0xAC, 0x2C, 0xCD, 0xEC, 0xCC, 0x2D, 0x0D, 0x4D}) roles[op] = kPollReadAbs;
  // AND ORA EOR CMP CPX CPY immediate
  for (int op : {0x29, 0x09, 0x49, 0xC9, 0xE0, 0xC0}) roles[op] = kPollImmediate;
  // TAX TAY TXA TYA NOP CLC SEC ASL LSR ROL ROR (A)
  for (int op : {0xAA, 0xA8, 0x8A, 0x98, 0xEA, 0x18, 0x38, 0x0A, 0x4A, 0x2A, 0x6A}) roles[op] = kPollImplied;
  for (int op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0}) roles[op] = kPollBranch;
  return roles;
}();
// The farthest back a branch closing such a round jumps: an absolute read,
// an immediate operation and the branch itself.
constexpr int kPollLoopBytes = 7;
constexpr int kPollLoopMinBytes = 4;

// The address a polling round at `start` reads, when the code there is one:
// the read, at most one operation, and the branch that ends at `branch_end`
// (the one just taken back to `start`); -1 otherwise. `instructions` gets the
// round's count.
int32_t polling_loop_address(uint16_t start, uint16_t branch_end, uint64_t* instructions) {
  uint16_t at = start;
  int32_t address;
  switch (kPollRoles[paged(at)]) {
    case kPollReadZp: address = paged(static_cast<uint16_t>(at + 1)); at += 2; break;
    case kPollReadAbs: address = image_word(static_cast<uint16_t>(at + 1)); at += 3; break;
    default: return -1;
  }
  *instructions = 2;
  switch (kPollRoles[paged(at)]) {
    case kPollBranch: break;
    case kPollImmediate: at += 2; ++*instructions; break;
    case kPollImplied: at += 1; ++*instructions; break;
    default: return -1;
  }
  if (kPollRoles[paged(at)] != kPollBranch || static_cast<uint16_t>(at + 2) != branch_end) return -1;
  return address;
}

// How long a polling loop's location holds: the cycles from the loop's last
// read during which it keeps giving what it gave (0: it may change), and
// whether a read leaves a trace that the last one must leave.
struct PollHold {
  uint64_t cycles;
  bool leaves_trace;
};

// A whole slice for the image, which only the CPU writes; what the
// handler's steady-read function says; 0 for a handler without one.
PollHold polling_read_holds(uint16_t address) {
  const uint8_t entry = cpu.read_map[address];
  if (entry == kM6502Image) return {UINT64_MAX, false};
  const MemoryReadByte* record = entry == kM6502WalkTable ? m6502_find_read(cpu.reads, address)
                                                          : &cpu.reads[entry - 1];
  if (record == nullptr) return {UINT64_MAX, false};
  for (int n = 0; n < cpu.steady_read_count; ++n) {
    const auto& steady = cpu.steady_reads[n];
    if (steady.handler == record->memoryCall) return {steady.steady(address), steady.leaves_trace};
  }
  return {0, false};
}

// The hold of a polling loop's location; none unless the code at `start` is
// such a loop that ran `rounds` rounds in `instructions` instructions.
PollHold polling_rounds_hold(uint16_t start, uint16_t branch_end, int rounds, uint64_t instructions) {
  uint64_t per_round = 0;
  const int32_t address = polling_loop_address(start, branch_end, &per_round);
  if (address < 0 || instructions != per_round * static_cast<uint64_t>(rounds)) return {0, false};
  return polling_read_holds(static_cast<uint16_t>(address));
}

// The registers and the data bus as one word, as the known polling loop
// keeps its states.
uint64_t polling_key(const M6502Registers& r, uint8_t bus) {
  return uint64_t{r.pc} | uint64_t{r.a} << 16 | uint64_t{r.x} << 24 | uint64_t{r.y} << 32 |
         uint64_t{r.s} << 40 | uint64_t{r.p} << 48 | uint64_t{bus} << 56;
}

M6502Registers polling_registers(uint64_t key) {
  return {static_cast<uint16_t>(key), static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24),
          static_cast<uint8_t>(key >> 32), static_cast<uint8_t>(key >> 40),
          static_cast<uint8_t>(key >> 48)};
}

uint8_t with_nz(uint8_t p, unsigned value) {
  value &= 0xFF;
  return static_cast<uint8_t>((p & ~(kFlagN | kFlagZ)) | (value & kFlagN) | (value == 0 ? kFlagZ : 0));
}

// One instruction of a polling round on `r` and the data bus, its read
// giving `value` (through a handler when `handler`): what the exec loop
// would leave. `cycles` gets its base count and `extra` a taken branch's
// own. False for an instruction no round holds, or a branch not taken.
bool polling_step(M6502Registers& r, uint8_t& bus, uint8_t value, bool handler, uint8_t* cycles,
                  uint8_t* extra) {
  const uint8_t opcode = paged(r.pc);
  const uint8_t operand = paged(static_cast<uint16_t>(r.pc + 1));
  *cycles = kCycles[opcode];
  *extra = 0;
  unsigned m = value;
  int length = 1;
  switch (kPollRoles[opcode]) {
    case kPollReadZp:
      length = 2;
      if (handler) bus = value;
      break;
    case kPollReadAbs:
      length = 3;
      bus = handler ? value : paged(static_cast<uint16_t>(r.pc + 2));
      break;
    case kPollImmediate:
      length = 2;
      m = operand;
      break;
    case kPollImplied: break;
    case kPollBranch: {
      const bool set[4] = {(r.p & kFlagN) != 0, (r.p & kFlagV) != 0, (r.p & kFlagC) != 0,
                           (r.p & kFlagZ) != 0};
      // Bits 7-6 pick the flag, bit 5 the state that takes the branch.
      if (set[opcode >> 6] != ((opcode & 0x20) != 0)) return false;
      const uint16_t after = static_cast<uint16_t>(r.pc + 2);
      r.pc = static_cast<uint16_t>(after + static_cast<int8_t>(operand));
      *extra = ((r.pc ^ after) & 0xFF00) ? 2 : 1;
      return true;
    }
    default: return false;
  }
  r.pc = static_cast<uint16_t>(r.pc + length);
  auto compare = [&](unsigned reg) {
    r.p = static_cast<uint8_t>((with_nz(r.p, reg - m) & ~kFlagC) | (reg >= m ? kFlagC : 0));
  };
  auto load = [&](uint8_t& reg, unsigned result) {
    reg = static_cast<uint8_t>(result);
    r.p = with_nz(r.p, result);
  };
  auto carry = [&](unsigned bit) { r.p = static_cast<uint8_t>((r.p & ~kFlagC) | (bit & 1)); };
  const unsigned c = r.p & kFlagC;
  switch (opcode) {
    case 0xA5: case 0xAD: load(r.a, m); break;
    case 0xA6: case 0xAE: load(r.x, m); break;
    case 0xA4: case 0xAC: load(r.y, m); break;
    case 0x24: case 0x2C:
      r.p = static_cast<uint8_t>((r.p & ~(kFlagN | kFlagV | kFlagZ)) | (m & (kFlagN | kFlagV)) |
                                 ((r.a & m) == 0 ? kFlagZ : 0));
      break;
    case 0xC5: case 0xCD: case 0xC9: compare(r.a); break;
    case 0xE4: case 0xEC: case 0xE0: compare(r.x); break;
    case 0xC4: case 0xCC: case 0xC0: compare(r.y); break;
    case 0x25: case 0x2D: case 0x29: load(r.a, r.a & m); break;
    case 0x05: case 0x0D: case 0x09: load(r.a, r.a | m); break;
    case 0x45: case 0x4D: case 0x49: load(r.a, r.a ^ m); break;
    case 0xAA: load(r.x, r.a); break;
    case 0xA8: load(r.y, r.a); break;
    case 0x8A: load(r.a, r.x); break;
    case 0x98: load(r.a, r.y); break;
    case 0x18: carry(0); break;
    case 0x38: carry(1); break;
    case 0x0A: { const unsigned old = r.a; load(r.a, (old << 1) & 0xFF); carry(old >> 7); break; }
    case 0x4A: { const unsigned old = r.a; load(r.a, old >> 1); carry(old); break; }
    case 0x2A: { const unsigned old = r.a; load(r.a, ((old << 1) | c) & 0xFF); carry(old >> 7); break; }
    case 0x6A: { const unsigned old = r.a; load(r.a, (old >> 1) | (c << 7)); carry(old); break; }
    default: break;  // NOP
  }
  return true;
}

int steady_read_slot(MemoryReadHandler handler) {
  for (int n = 0; n < cpu.steady_read_count; ++n)
    if (cpu.steady_reads[n].handler == handler) return n;
  return -1;
}

// The known loop's code and its location's handler are as they were when it
// was found. (A new table, map or steady-read declaration forgets the loop.)
__attribute__((always_inline)) inline bool known_loop_stands(const KnownPollingLoop& loop) {
  const uint8_t* page = cpu.code_pages[loop.start >> 12];
  if (page != loop.code_page) return false;
  uint64_t code;
  std::memcpy(&code, page + (loop.start & 0xFFF), sizeof code);
  if ((code & loop.code_mask) != loop.code || cpu.read_map[loop.address] != loop.entry) return false;
  return loop.record == nullptr || loop.record->memoryCall == loop.handler;
}

// Keeps the polling loop whose round starts at `start` with the registers
// and data bus `key` and took `period` cycles, when it can be counted out
// from any of its states: its location's reads have no trace and hold for a
// whole slice, its bytes lie in one code page, and working its round out
// from `key` comes back to `key` in `period` cycles.
void remember_polling_loop(uint16_t start, uint16_t branch_end, uint64_t key, int64_t period) {
  if (cpu.loop.known && cpu.loop.state[0] == key && known_loop_stands(cpu.loop)) return;
  cpu.loop.known = false;
  uint64_t per_round = 0;
  const int32_t address = polling_loop_address(start, branch_end, &per_round);
  const unsigned offset = start & 0xFFFu;
  if (address < 0 || offset + sizeof(uint64_t) > 0x1000) return;
  KnownPollingLoop found{};
  found.start = start;
  found.address = static_cast<uint16_t>(address);
  found.count = static_cast<uint8_t>(per_round);
  found.entry = cpu.read_map[found.address];
  if (found.entry == kM6502WalkTable) return;
  if (found.entry != kM6502Image) {
    found.record = &cpu.reads[found.entry - 1];
    found.handler = found.record->memoryCall;
    found.steady = steady_read_slot(found.handler);
    if (found.steady < 0 || cpu.steady_reads[found.steady].leaves_trace) return;
  }
  M6502Registers r = polling_registers(key);
  uint8_t bus = static_cast<uint8_t>(key >> 56);
  // A handler's byte is on the bus when the round comes back.
  found.value = found.record != nullptr ? bus : paged(found.address);
  found.read_bus = kPollRoles[paged(start)] == kPollReadAbs ? paged(static_cast<uint16_t>(start + 2)) : bus;
  int cycles = 0;
  for (int m = 0; m < found.count; ++m) {
    found.state[m] = polling_key(r, bus);
    found.regs[m] = r;
    if (!polling_step(r, bus, found.value, found.record != nullptr, &found.cost[m], &found.extra[m]))
      return;
    found.starts[0][m] = found.cost[m];
    found.starts[1][m] = 1;
    for (int rule = 0; rule < 2; ++rule)
      found.need[rule] = std::max(found.need[rule], cycles + found.starts[rule][m]);
    cycles += found.cost[m] + found.extra[m];
  }
  if (polling_key(r, bus) != key || cycles != period) return;
  for (int m = found.count; m < kPollMaxInstructions; ++m) found.state[m] = key;
  found.period = cycles;
  found.code_page = cpu.code_pages[start >> 12];
  uint8_t mask[sizeof(uint64_t)] = {};
  std::memset(mask, 0xFF, static_cast<size_t>(branch_end - start));
  std::memcpy(&found.code_mask, mask, sizeof mask);
  std::memcpy(&found.code, found.code_page + offset, sizeof found.code);
  found.code &= found.code_mask;
  found.known = true;
  cpu.loop = found;
}

// Whether the known loop's location gives what the loop waits on when a
// slice's first read of it comes `read_at` cycles into the slice, and holds
// so to the slice's end. A handler is asked as the exec loop would ask it
// then; its read has no trace, and the slice's own read at that cycle gives
// it again.
bool known_loop_location_holds(const KnownPollingLoop& loop, int64_t read_at) {
  if (loop.record == nullptr) return paged(loop.address) == loop.value;
  const uint8_t bus = cpu.data_bus;
  cpu.data_bus = loop.read_bus;
  cpu.slice_used = static_cast<uint32_t>(read_at);
  const bool holds = loop.handler(loop.address, const_cast<MemoryReadByte*>(loop.record)) == loop.value &&
                     cpu.steady_reads[loop.steady].steady(loop.address) == UINT64_MAX;
  cpu.slice_used = 0;
  cpu.data_bus = bus;
  return holds;
}

// Where the known loop that a slice runs on in stands at the slice's end.
struct PollingCount {
  int state;            // the loop's state the CPU is left in
  int64_t cycles;       // cycles run, the last instruction's extra cycles past the end included
  uint64_t instructions;
};

// The known loop's instructions that the rest of a slice runs, from its state
// `m` with `remaining` cycles left `used` cycles into the slice, while the
// loop's location gives what the loop waits on all through it: the rounds,
// then those instructions of the round that crosses the slice's end that its
// rule lets start (with `through`, any that starts before the end). False
// when the location may not hold.
__attribute__((always_inline)) inline bool count_out_polling(int m, int64_t remaining, bool through,
                                                             int64_t used, PollingCount* count) {
  const KnownPollingLoop& loop = cpu.loop;
  const uint8_t* const starts = loop.starts[through ? 1 : 0];
  const int64_t left = remaining;
  int64_t read_at = -1;  // the first read of the location, in cycles from the slice's start
  uint64_t ran = 0;
  auto step = [&]() __attribute__((always_inline)) {
    if (starts[m] > remaining) return false;
    remaining -= loop.cost[m];
    if (m == 0 && read_at < 0) read_at = used + left - remaining;
    remaining -= loop.extra[m];
    ++ran;
    m = m + 1 == loop.count ? 0 : m + 1;
    return true;
  };
  bool going = true;
  while (going && m != 0) going = step();
  if (going) {
    const int need = loop.need[through ? 1 : 0];
    if (remaining >= need) {
      const int64_t rounds = (remaining - need) / loop.period + 1;
      if (read_at < 0) read_at = used + left - remaining + loop.cost[0];
      remaining -= rounds * loop.period;
      ran += static_cast<uint64_t>(rounds) * loop.count;
    }
    while (step()) {
    }
  }
  if (read_at >= 0 && !known_loop_location_holds(loop, read_at)) return false;
  *count = {m, left - remaining, ran};
  return true;
}

// The state of the known loop that `key` is, -1 for none.
__attribute__((always_inline)) inline int known_loop_state(uint64_t key) {
  const KnownPollingLoop& loop = cpu.loop;
  return key == loop.state[0] ? 0 : key == loop.state[1] ? 1 : key == loop.state[2] ? 2 : -1;
}

// A slice `used` cycles in, with `remaining` left and `instructions` run,
// that is back at the known loop's start with the registers and data bus
// `key`: when count_out_polling can count the rest, the slice ends as the
// exec loop would leave it, and true. Out of line, and taking over the end
// of the slice, so that the exec loop keeps its registers to itself.
__attribute__((noinline)) bool end_slice_in_known_loop(uint64_t key, int64_t remaining, bool through,
                                                       int64_t used, uint64_t instructions) {
  PollingCount count;
  if (key != cpu.loop.state[0] || !known_loop_stands(cpu.loop) ||
      !count_out_polling(0, remaining, through, used, &count))
    return false;
  cpu.regs = cpu.loop.regs[count.state];
  cpu.data_bus = static_cast<uint8_t>(cpu.loop.state[count.state] >> 56);
  cpu.instructions = instructions + count.instructions;
  cpu.skipped += count.instructions;
  cpu.elapsed += static_cast<uint32_t>(used + count.cycles);
  cpu.slice_used = 0;
  cpu.in_slice = false;
  return true;
}

// A slice that starts in the known polling loop, whose location gives what
// the loop waits on all through it, comes out as running it would. False,
// with nothing changed, for any other slice.
__attribute__((always_inline)) inline bool count_out_polling_slice(uint32_t cycles, bool through) {
  const int m = known_loop_state(polling_key(cpu.regs, cpu.data_bus));
  PollingCount count;
  if (m < 0 || !known_loop_stands(cpu.loop) || !count_out_polling(m, cycles, through, 0, &count))
    return false;
  cpu.regs = cpu.loop.regs[count.state];
  cpu.data_bus = static_cast<uint8_t>(cpu.loop.state[count.state] >> 56);
  cpu.instructions += count.instructions;
  cpu.skipped += count.instructions;
  cpu.elapsed += static_cast<uint32_t>(count.cycles);
  return true;
}

// The interrupt sequence, BRK's, IRQ's and NMI's alike: PC high, PC low and
// then `pushed_p` go onto the stack, I is set and PC is loaded from the
// vector, read through `code`. The exec loop runs it on its registers in
// locals, the entries between slices on the core's.
template <typename Code>
__attribute__((always_inline)) inline void interrupt_sequence(uint8_t* image, unsigned& s,
                                                             uint16_t& pc, unsigned& i,
                                                             uint8_t pushed_p, uint16_t vector,
                                                             Code code) {
  auto push = [&](unsigned value) __attribute__((always_inline)) {
    image[kStackPage | s] = static_cast<uint8_t>(value);
    s = (s - 1) & 0xFF;
  };
  push(pc >> 8);
  push(pc & 0xFF);
  push(pushed_p);
  i = kFlagI;
  pc = static_cast<uint16_t>(code(vector) | code(static_cast<uint16_t>(vector + 1)) << 8);
}

// Interrupt entry between slices: P goes on the stack with B clear.
void enter_interrupt(uint16_t vector) {
  unsigned s = cpu.regs.s;
  unsigned i = 0;
  const uint8_t pushed_p = static_cast<uint8_t>((cpu.regs.p & ~kFlagB) | kFlagUnused);
  interrupt_sequence(cpu.base, s, cpu.regs.pc, i, pushed_p, vector, paged);
  cpu.regs.s = static_cast<uint8_t>(s);
  cpu.regs.p = static_cast<uint8_t>(pushed_p | i);
}

// Runs instructions until the budget does not cover the next one, or with
// `through` while any cycle of it is left, the last one running past. kWatch
// checks the breakpoints before each instruction and the watched addresses
// at each data access; kSingle runs one instruction whatever it costs;
// kPaged reads code and data through the page table (without one the image
// is read straight, which is faster). Returns kSliceDone or the
// address of a halting opcode.
template <bool kWatch, bool kSingle, bool kPaged>
uint32_t run(uint32_t slice, bool through) {
  uint8_t* const mem = cpu.base;
  uint8_t* const* const pages = cpu.code_pages;
  const uint8_t* const read_map = cpu.read_map;
  const uint8_t* const write_map = cpu.write_map;
  uint16_t pc = cpu.regs.pc;
  unsigned a = cpu.regs.a;
  unsigned x = cpu.regs.x;
  unsigned y = cpu.regs.y;
  unsigned s = cpu.regs.s;
  unsigned p_in = cpu.regs.p;
  unsigned n_value = p_in;                 // N is bit 7 of this
  unsigned z_value = (~p_in) & kFlagZ;     // Z is set while this is 0
  unsigned c = p_in & kFlagC;              // 0 or 1
  unsigned v = p_in & kFlagV;              // 0 or kFlagV
  unsigned d = p_in & kFlagD;
  unsigned i = p_in & kFlagI;
  // Signed: a branch or page-crossing cycle charged as the instruction runs
  // may take the last instruction of a slice a cycle or two past its end.
  int64_t budget = slice;
  int64_t remaining = budget;
  uint8_t opcode = 0;      // the instruction under way
  // Counted here and stored when the slice ends (and before a tracer looks).
  uint64_t instructions = cpu.instructions;
  // What must be left of the slice for an instruction to start: its cost,
  // or with `through` any cycle at all.
  const uint8_t* const start_cost = through ? kAnyCycle.data() : kCycles.data();
  uint32_t exit_code = kSliceDone;
  cpu.release = cpu.handler_asks = false;
  cpu.in_slice = true;
  uint32_t resume_pc = cpu.resume_pc;
  // What is left of a slice ended early: no instruction starts on it.
  const int64_t ended = through ? 0 : 1;
  // The last byte moved over the data bus, as far as an address with
  // nothing behind it can see. Only page zero's RAM and the chips' registers
  // have one-byte addresses, so such a read always comes right after the
  // fetch of its address's high byte: an absolute operand's, or a pointer's
  // (read through a handler, as page zero is).
  unsigned bus = cpu.data_bus;
  // Polling loops: skipped rounds, off while a debugger looks at each
  // instruction or runs them one at a time.
  constexpr bool kSkipRounds = !kWatch && !kSingle;
  struct PollRound {
    uint32_t pc;             // where the loop's round starts; none yet: above 0xFFFF
    uint8_t a, x, y, s, p, bus, halves;
    int rounds;              // rounds since these were taken
    int64_t remaining;
    uint64_t instructions;
  } poll{};
  uint16_t branch_end = 0;   // past the last branch that went a few bytes back
  uint32_t refused = 0x10000;  // a loop whose read may change: not tried again this slice

  auto set_nz = [&](unsigned value) __attribute__((always_inline)) {
    n_value = value;
    z_value = value & 0xFF;
  };
  auto pack_p = [&]() __attribute__((always_inline))->uint8_t {
    return static_cast<uint8_t>((n_value & kFlagN) | v | kFlagUnused | d | i |
                                (z_value == 0 ? kFlagZ : 0) | c);
  };
  auto unpack_p = [&](unsigned p) __attribute__((always_inline)) {
    n_value = p;
    z_value = (~p) & kFlagZ;
    c = p & kFlagC;
    v = p & kFlagV;
    d = p & kFlagD;
    i = p & kFlagI;
  };
  // A handler may end the slice: the instruction under way completes, and
  // with one cycle left no further instruction fits.
  // A slow access owes half a cycle; each whole cycle owed comes off the
  // slice at once, so the clock the next handler reads includes it.
  auto after_handler = [&]() __attribute__((always_inline)) {
    if (!cpu.handler_asks) return;
    cpu.handler_asks = false;
    remaining -= cpu.slow_halves >> 1;
    cpu.slow_halves &= 1;
    if (cpu.release) {
      cpu.release = false;
      budget -= remaining - ended;
      remaining = ended;
    }
  };
  // A watched access ends the slice once the instruction is done; the
  // cycles it leaves can be run by the next slice.
  auto watch = [&](uint16_t address, uint8_t kind, uint8_t before, uint8_t value)
      __attribute__((always_inline)) {
    if ((cpu.watch[address] & kind) == 0) return;
    const bool first = cpu.watch_hit.kind == 0;
    const bool write_after_read = cpu.watch_hit.kind == kM6502WatchRead &&
                                  kind == kM6502WatchWrite && cpu.watch_hit.pc == cpu.last_pc;
    if (first || write_after_read) cpu.watch_hit = {kind, address, cpu.last_pc, before, value};
    if (remaining > ended) {
      cpu.unrun = static_cast<uint32_t>(remaining - ended);
      budget -= remaining - ended;
      remaining = ended;
    }
  };
  auto rd = [&](uint16_t address) __attribute__((always_inline))->uint8_t {
    uint8_t entry = read_map[address];
    uint8_t value;
    if (entry == kM6502Image) {
      if constexpr (kPaged)
        value = pages[address >> 12][address & 0xFFF];
      else
        value = mem[address];
    } else {
      cpu.slice_used = static_cast<uint32_t>(budget - remaining);
      cpu.data_bus = static_cast<uint8_t>(bus);
      value = read_through_table(address, entry);
      bus = value;
      after_handler();
    }
    if constexpr (kWatch) watch(address, kM6502WatchRead, value, value);
    return value;
  };
  auto wr = [&](uint16_t address, uint8_t value) __attribute__((always_inline)) {
    if constexpr (kWatch) watch(address, kM6502WatchWrite, paged(address), value);
    uint8_t entry = write_map[address];
    if (entry == kM6502Image) {
      mem[address] = value;
      return;
    }
    cpu.slice_used = static_cast<uint32_t>(budget - remaining);
    write_through_table(address, value, entry);
    after_handler();
  };

  // Operand fetches and addressing modes; each advances PC past its operand.
  auto code = [&](uint16_t address) __attribute__((always_inline))->uint8_t {
    if constexpr (kPaged) return pages[address >> 12][address & 0xFFF];
    return mem[address];
  };
  auto fetch = [&]() __attribute__((always_inline))->uint8_t { return code(pc++); };
  auto fetch16 = [&]() __attribute__((always_inline))->uint16_t {
    uint16_t low = code(pc++);
    bus = code(pc++);
    return static_cast<uint16_t>(low | bus << 8);
  };
  auto zp = [&]() __attribute__((always_inline))->uint16_t { return fetch(); };
  auto zpx = [&]() __attribute__((always_inline))->uint16_t {
    return static_cast<uint8_t>(fetch() + x);
  };
  auto zpy = [&]() __attribute__((always_inline))->uint16_t {
    return static_cast<uint8_t>(fetch() + y);
  };
  auto abs = [&]() __attribute__((always_inline))->uint16_t { return fetch16(); };
  auto indexed = [&](uint16_t base, unsigned index) __attribute__((always_inline))->uint16_t {
    const uint16_t address = static_cast<uint16_t>(base + index);
    if ((address ^ base) & 0xFF00) remaining -= kPageCross[opcode];
    return address;
  };
  auto absx = [&]() __attribute__((always_inline))->uint16_t { return indexed(fetch16(), x); };
  auto absy = [&]() __attribute__((always_inline))->uint16_t { return indexed(fetch16(), y); };
  // Pointers live in page zero and wrap there.
  auto pointer = [&](uint8_t at) __attribute__((always_inline))->uint16_t {
    uint16_t low = rd(at);
    return static_cast<uint16_t>(low | rd(static_cast<uint8_t>(at + 1)) << 8);
  };
  auto indx = [&]() __attribute__((always_inline))->uint16_t {
    return pointer(static_cast<uint8_t>(fetch() + x));
  };
  auto indy = [&]() __attribute__((always_inline))->uint16_t {
    return indexed(pointer(fetch()), y);
  };

  auto push = [&](unsigned value) __attribute__((always_inline)) {
    mem[kStackPage | s] = static_cast<uint8_t>(value);
    s = (s - 1) & 0xFF;
  };
  auto pull = [&]() __attribute__((always_inline))->uint8_t {
    s = (s + 1) & 0xFF;
    return mem[kStackPage | s];
  };
  auto interrupt = [&](uint16_t at, uint8_t pushed_p) __attribute__((always_inline)) {
    interrupt_sequence(mem, s, pc, i, pushed_p, at, code);
  };
  // CLI and RTI enter a waiting IRQ, or one a chip holds the pin low for,
  // as soon as they leave I clear.
  auto take_pending_irq = [&]() __attribute__((always_inline)) {
    if (i == 0 && (cpu.irq_pending || cpu.irq_line)) {
      cpu.irq_pending = false;
      interrupt(kIrqVector, static_cast<uint8_t>(pack_p() & ~kFlagB));
    }
  };

  // Arithmetic. Decimal mode follows the NMOS chip: ADC takes Z from the
  // binary sum and N and V from the sum after the low digit is adjusted;
  // SBC sets every flag as in binary mode.
  auto adc = [&](unsigned m) __attribute__((always_inline)) {
    unsigned sum = a + m + c;
    if (!d) {
      v = (~(a ^ m) & (a ^ sum) & 0x80) >> 1;
      c = sum >> 8;
      a = sum & 0xFF;
      set_nz(a);
      return;
    }
    unsigned low = (a & 0x0F) + (m & 0x0F) + c;
    if (low > 0x09) low += 0x06;
    unsigned high = (a >> 4) + (m >> 4) + (low > 0x0F);
    z_value = sum & 0xFF;
    n_value = high << 4;
    v = (~(a ^ m) & (a ^ (high << 4)) & 0x80) >> 1;
    if (high > 0x09) high += 0x06;
    c = high > 0x0F;
    a = ((high << 4) | (low & 0x0F)) & 0xFF;
  };
  auto sbc = [&](unsigned m) __attribute__((always_inline)) {
    unsigned borrow = c ^ 1;
    unsigned difference = a - m - borrow;
    v = ((a ^ m) & (a ^ difference) & 0x80) >> 1;
    unsigned result = difference & 0xFF;
    if (d) {
      unsigned low = (a & 0x0F) - (m & 0x0F) - borrow;
      unsigned high = (a >> 4) - (m >> 4);
      if (low & 0x10) {
        low -= 0x06;
        high--;
      }
      if (high & 0x10) high -= 0x06;
      result = ((high << 4) | (low & 0x0F)) & 0xFF;
    }
    c = difference < 0x100;
    set_nz(difference & 0xFF);
    a = result;
  };
  auto compare = [&](unsigned reg, unsigned m) __attribute__((always_inline)) {
    unsigned difference = reg - m;
    c = difference < 0x100;
    set_nz(difference & 0xFF);
  };
  auto bit = [&](unsigned m) __attribute__((always_inline)) {
    n_value = m;
    v = m & kFlagV;
    z_value = a & m;
  };

  // Shifts and the read-modify-write frame around them.
  auto asl = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    c = m >> 7;
    m = (m << 1) & 0xFF;
    set_nz(m);
    return static_cast<uint8_t>(m);
  };
  auto lsr = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    c = m & 1;
    m >>= 1;
    set_nz(m);
    return static_cast<uint8_t>(m);
  };
  auto rol = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    unsigned result = ((m << 1) | c) & 0xFF;
    c = m >> 7;
    set_nz(result);
    return static_cast<uint8_t>(result);
  };
  auto ror = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    unsigned result = (m >> 1) | (c << 7);
    c = m & 1;
    set_nz(result);
    return static_cast<uint8_t>(result);
  };
  auto inc = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    m = (m + 1) & 0xFF;
    set_nz(m);
    return static_cast<uint8_t>(m);
  };
  auto dec = [&](unsigned m) __attribute__((always_inline))->uint8_t {
    m = (m - 1) & 0xFF;
    set_nz(m);
    return static_cast<uint8_t>(m);
  };
  // The chip writes the byte it read back before the result: a device
  // behind the address sees both writes, the TIA and the RIOT at the slow
  // clock. Memory is left as it was by the first, and a debugger's write
  // watch sees the result only.
  auto modify = [&](uint16_t address, auto operation) __attribute__((always_inline))->uint8_t {
    const uint8_t read = rd(address);
    const uint8_t entry = write_map[address];
    if (entry != kM6502Image) {
      cpu.slice_used = static_cast<uint32_t>(budget - remaining);
      write_through_table(address, read, entry);
      after_handler();
    }
    uint8_t result = operation(read);
    wr(address, result);
    return result;
  };
  // A taken branch takes a cycle more, and one more again when it lands in
  // another page.
  // True when it went a few bytes back: it may close a polling loop.
  auto branch = [&](bool taken) __attribute__((always_inline))->bool {
    int8_t offset = static_cast<int8_t>(fetch());
    if (!taken) return false;
    const uint16_t target = static_cast<uint16_t>(pc + offset);
    remaining -= ((target ^ pc) & 0xFF00) ? 2 : 1;
    const bool short_back = offset >= -kPollLoopBytes && offset <= -kPollLoopMinBytes;
    if (short_back) branch_end = pc;
    pc = target;
    return short_back;
  };

  // Undocumented combinations.
  auto arr = [&](unsigned m) __attribute__((always_inline)) {
    unsigned t = a & m;
    unsigned result = (t >> 1) | (c << 7);
    if (!d) {
      set_nz(result);
      c = (result >> 6) & 1;
      v = (result ^ (result << 1)) & kFlagV;
      a = result;
      return;
    }
    // Decimal ARR: flags from the rotated value, then each digit adjusted.
    n_value = c << 7;
    z_value = result;
    v = (t ^ result) & kFlagV;
    if ((t & 0x0F) + (t & 0x01) > 0x05) result = (result & 0xF0) | ((result + 0x06) & 0x0F);
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
      result = (result + 0x60) & 0xFF;
      c = 1;
    } else {
      c = 0;
    }
    a = result;
  };
  // SHA, SHX, SHY and SHS store the register ANDed with the high byte of
  // the target address plus one.
  auto store_and_high = [&](uint16_t address, unsigned value) __attribute__((always_inline)) {
    wr(address, static_cast<uint8_t>(value & ((address >> 8) + 1)));
  };

  // A slice that starts at a loop's read sees its first round from there.
  poll = {pc, static_cast<uint8_t>(a), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
          static_cast<uint8_t>(s), pack_p(), static_cast<uint8_t>(bus),
          static_cast<uint8_t>(cpu.slow_halves & 1), 0, remaining, instructions};
  for (;;) {
    if constexpr (kWatch) {
      if (instructions == cpu.instruction_stop) {
        cpu.instruction_stop = kNoInstructionStop;
        cpu.watch_hit = {kM6502WatchCount, pc, cpu.last_pc, 0, 0};
        // Going on from here runs this instruction, whatever watch it has.
        cpu.resume_pc = pc;
        cpu.unrun = static_cast<uint32_t>(remaining > 0 ? remaining : 0);
        break;
      }
      if (pc == cpu.breakpoint) {
        cpu.breakpoint = kNoBreakpoint;
        cpu.breakpoint_hit = true;
        cpu.unrun = static_cast<uint32_t>(remaining > 0 ? remaining : 0);
        break;
      }
      // A read or write watch met by the last instruction is reported first.
      if (pc != resume_pc && cpu.watch_hit.kind == 0) {
        uint8_t stop = cpu.watch[pc] & (kM6502WatchExecute | kM6502WatchEmpty);
        if (stop & kM6502WatchExecute) stop = kM6502WatchExecute;
        if (stop == 0 && cpu.stop_on_brk && code(pc) == 0x00) stop = kM6502WatchBrk;
        if (stop != 0) {
          cpu.watch_hit = {stop, pc, cpu.last_pc, 0, 0};
          cpu.resume_pc = pc;
          cpu.unrun = static_cast<uint32_t>(remaining > 0 ? remaining : 0);
          break;
        }
      }
      if (cpu.return_stop != kNoReturnStop && static_cast<int>(s) > cpu.return_stop &&
          (cpu.last_opcode == 0x60 || cpu.last_opcode == 0x40)) {
        cpu.return_stop = kNoReturnStop;
        cpu.watch_hit = {kM6502WatchReturn, pc, cpu.last_pc, 0, 0};
        cpu.unrun = static_cast<uint32_t>(remaining > 0 ? remaining : 0);
        break;
      }
      cpu.last_pc = pc;
    }
    opcode = code(pc);
    if constexpr (!kSingle) {
      if (start_cost[opcode] > remaining) break;
    }
    remaining -= kCycles[opcode];
    ++instructions;
    // The stop that was taken is behind us once its instruction runs.
    if constexpr (kWatch) {
      resume_pc = cpu.resume_pc = kNoBreakpoint;
      cpu.last_opcode = opcode;
      cpu.instructions = instructions;
      if (cpu.trace_hook != nullptr)
        cpu.trace_hook({pc, static_cast<uint8_t>(a), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                        static_cast<uint8_t>(s), pack_p()});
    }
    pc++;
    switch (opcode) {
      // Loads and stores
      case 0xA9: a = fetch(); set_nz(a); break;
      case 0xA5: a = rd(zp()); set_nz(a); break;
      case 0xB5: a = rd(zpx()); set_nz(a); break;
      case 0xAD: a = rd(abs()); set_nz(a); break;
      case 0xBD: a = rd(absx()); set_nz(a); break;
      case 0xB9: a = rd(absy()); set_nz(a); break;
      case 0xA1: a = rd(indx()); set_nz(a); break;
      case 0xB1: a = rd(indy()); set_nz(a); break;
      case 0xA2: x = fetch(); set_nz(x); break;
      case 0xA6: x = rd(zp()); set_nz(x); break;
      case 0xB6: x = rd(zpy()); set_nz(x); break;
      case 0xAE: x = rd(abs()); set_nz(x); break;
      case 0xBE: x = rd(absy()); set_nz(x); break;
      case 0xA0: y = fetch(); set_nz(y); break;
      case 0xA4: y = rd(zp()); set_nz(y); break;
      case 0xB4: y = rd(zpx()); set_nz(y); break;
      case 0xAC: y = rd(abs()); set_nz(y); break;
      case 0xBC: y = rd(absx()); set_nz(y); break;
      case 0x85: wr(zp(), static_cast<uint8_t>(a)); break;
      case 0x95: wr(zpx(), static_cast<uint8_t>(a)); break;
      case 0x8D: wr(abs(), static_cast<uint8_t>(a)); break;
      case 0x9D: wr(absx(), static_cast<uint8_t>(a)); break;
      case 0x99: wr(absy(), static_cast<uint8_t>(a)); break;
      case 0x81: wr(indx(), static_cast<uint8_t>(a)); break;
      case 0x91: wr(indy(), static_cast<uint8_t>(a)); break;
      case 0x86: wr(zp(), static_cast<uint8_t>(x)); break;
      case 0x96: wr(zpy(), static_cast<uint8_t>(x)); break;
      case 0x8E: wr(abs(), static_cast<uint8_t>(x)); break;
      case 0x84: wr(zp(), static_cast<uint8_t>(y)); break;
      case 0x94: wr(zpx(), static_cast<uint8_t>(y)); break;
      case 0x8C: wr(abs(), static_cast<uint8_t>(y)); break;

      // Transfers and the stack
      case 0xAA: x = a; set_nz(x); break;
      case 0xA8: y = a; set_nz(y); break;
      case 0x8A: a = x; set_nz(a); break;
      case 0x98: a = y; set_nz(a); break;
      case 0xBA: x = s; set_nz(x); break;
      case 0x9A: s = x; break;
      case 0x48: push(a); break;
      case 0x08: push(pack_p() | kFlagB); break;
      case 0x68: a = pull(); set_nz(a); break;
      case 0x28: unpack_p(pull()); break;

      // Logic and arithmetic
      case 0x29: a &= fetch(); set_nz(a); break;
      case 0x25: a &= rd(zp()); set_nz(a); break;
      case 0x35: a &= rd(zpx()); set_nz(a); break;
      case 0x2D: a &= rd(abs()); set_nz(a); break;
      case 0x3D: a &= rd(absx()); set_nz(a); break;
      case 0x39: a &= rd(absy()); set_nz(a); break;
      case 0x21: a &= rd(indx()); set_nz(a); break;
      case 0x31: a &= rd(indy()); set_nz(a); break;
      case 0x09: a |= fetch(); set_nz(a); break;
      case 0x05: a |= rd(zp()); set_nz(a); break;
      case 0x15: a |= rd(zpx()); set_nz(a); break;
      case 0x0D: a |= rd(abs()); set_nz(a); break;
      case 0x1D: a |= rd(absx()); set_nz(a); break;
      case 0x19: a |= rd(absy()); set_nz(a); break;
      case 0x01: a |= rd(indx()); set_nz(a); break;
      case 0x11: a |= rd(indy()); set_nz(a); break;
      case 0x49: a ^= fetch(); set_nz(a); break;
      case 0x45: a ^= rd(zp()); set_nz(a); break;
      case 0x55: a ^= rd(zpx()); set_nz(a); break;
      case 0x4D: a ^= rd(abs()); set_nz(a); break;
      case 0x5D: a ^= rd(absx()); set_nz(a); break;
      case 0x59: a ^= rd(absy()); set_nz(a); break;
      case 0x41: a ^= rd(indx()); set_nz(a); break;
      case 0x51: a ^= rd(indy()); set_nz(a); break;
      case 0x24: bit(rd(zp())); break;
      case 0x2C: bit(rd(abs())); break;
      case 0x69: adc(fetch()); break;
      case 0x65: adc(rd(zp())); break;
      case 0x75: adc(rd(zpx())); break;
      case 0x6D: adc(rd(abs())); break;
      case 0x7D: adc(rd(absx())); break;
      case 0x79: adc(rd(absy())); break;
      case 0x61: adc(rd(indx())); break;
      case 0x71: adc(rd(indy())); break;
      case 0xE9: sbc(fetch()); break;
      case 0xE5: sbc(rd(zp())); break;
      case 0xF5: sbc(rd(zpx())); break;
      case 0xED: sbc(rd(abs())); break;
      case 0xFD: sbc(rd(absx())); break;
      case 0xF9: sbc(rd(absy())); break;
      case 0xE1: sbc(rd(indx())); break;
      case 0xF1: sbc(rd(indy())); break;
      case 0xC9: compare(a, fetch()); break;
      case 0xC5: compare(a, rd(zp())); break;
      case 0xD5: compare(a, rd(zpx())); break;
      case 0xCD: compare(a, rd(abs())); break;
      case 0xDD: compare(a, rd(absx())); break;
      case 0xD9: compare(a, rd(absy())); break;
      case 0xC1: compare(a, rd(indx())); break;
      case 0xD1: compare(a, rd(indy())); break;
      case 0xE0: compare(x, fetch()); break;
      case 0xE4: compare(x, rd(zp())); break;
      case 0xEC: compare(x, rd(abs())); break;
      case 0xC0: compare(y, fetch()); break;
      case 0xC4: compare(y, rd(zp())); break;
      case 0xCC: compare(y, rd(abs())); break;

      // Increments and decrements
      case 0xE6: modify(zp(), inc); break;
      case 0xF6: modify(zpx(), inc); break;
      case 0xEE: modify(abs(), inc); break;
      case 0xFE: modify(absx(), inc); break;
      case 0xC6: modify(zp(), dec); break;
      case 0xD6: modify(zpx(), dec); break;
      case 0xCE: modify(abs(), dec); break;
      case 0xDE: modify(absx(), dec); break;
      case 0xE8: x = (x + 1) & 0xFF; set_nz(x); break;
      case 0xC8: y = (y + 1) & 0xFF; set_nz(y); break;
      case 0xCA: x = (x - 1) & 0xFF; set_nz(x); break;
      case 0x88: y = (y - 1) & 0xFF; set_nz(y); break;

      // Shifts and rotates
      case 0x0A: a = asl(a); break;
      case 0x06: modify(zp(), asl); break;
      case 0x16: modify(zpx(), asl); break;
      case 0x0E: modify(abs(), asl); break;
      case 0x1E: modify(absx(), asl); break;
      case 0x4A: a = lsr(a); break;
      case 0x46: modify(zp(), lsr); break;
      case 0x56: modify(zpx(), lsr); break;
      case 0x4E: modify(abs(), lsr); break;
      case 0x5E: modify(absx(), lsr); break;
      case 0x2A: a = rol(a); break;
      case 0x26: modify(zp(), rol); break;
      case 0x36: modify(zpx(), rol); break;
      case 0x2E: modify(abs(), rol); break;
      case 0x3E: modify(absx(), rol); break;
      case 0x6A: a = ror(a); break;
      case 0x66: modify(zp(), ror); break;
      case 0x76: modify(zpx(), ror); break;
      case 0x6E: modify(abs(), ror); break;
      case 0x7E: modify(absx(), ror); break;

      // Jumps, calls and interrupts
      case 0x4C: pc = fetch16(); break;
      case 0x6C: {
        // The pointer's high byte comes from the same page: JMP ($10FF)
        // takes it from 0x1000, not 0x1100.
        uint16_t at = fetch16();
        uint16_t low = rd(at);
        uint16_t high_at = static_cast<uint16_t>((at & 0xFF00) | ((at + 1) & 0x00FF));
        pc = static_cast<uint16_t>(low | rd(high_at) << 8);
        break;
      }
      case 0x20: {
        // The target's high byte is fetched after the return address is
        // pushed, so a push onto the operand changes where JSR goes.
        uint16_t low = fetch();
        push(pc >> 8);
        push(pc & 0xFF);
        pc = static_cast<uint16_t>(low | code(pc) << 8);
        break;
      }
      case 0x60: {
        uint16_t low = pull();
        pc = static_cast<uint16_t>((low | pull() << 8) + 1);
        break;
      }
      case 0x00:
        pc++;  // BRK skips a padding byte
        interrupt(kIrqVector, pack_p() | kFlagB);
        break;
      case 0x40: {
        unpack_p(pull());
        uint16_t low = pull();
        pc = static_cast<uint16_t>(low | pull() << 8);
        take_pending_irq();
        break;
      }

      // Branches
      case 0x10: if (branch(!(n_value & kFlagN)) && kSkipRounds) goto polling; break;
      case 0x30: if (branch(n_value & kFlagN) && kSkipRounds) goto polling; break;
      case 0x50: if (branch(!v) && kSkipRounds) goto polling; break;
      case 0x70: if (branch(v) && kSkipRounds) goto polling; break;
      case 0x90: if (branch(!c) && kSkipRounds) goto polling; break;
      case 0xB0: if (branch(c) && kSkipRounds) goto polling; break;
      case 0xD0: if (branch(z_value != 0) && kSkipRounds) goto polling; break;
      case 0xF0: if (branch(z_value == 0) && kSkipRounds) goto polling; break;

      // Flags
      case 0x18: c = 0; break;
      case 0x38: c = 1; break;
      case 0x58: i = 0; take_pending_irq(); break;
      case 0x78: i = kFlagI; break;
      case 0xB8: v = 0; break;
      case 0xD8: d = 0; break;
      case 0xF8: d = kFlagD; break;
      case 0xEA: break;

      // Undocumented: shift or step memory, then combine with A
      case 0x07: a |= modify(zp(), asl); set_nz(a); break;
      case 0x17: a |= modify(zpx(), asl); set_nz(a); break;
      case 0x0F: a |= modify(abs(), asl); set_nz(a); break;
      case 0x1F: a |= modify(absx(), asl); set_nz(a); break;
      case 0x1B: a |= modify(absy(), asl); set_nz(a); break;
      case 0x03: a |= modify(indx(), asl); set_nz(a); break;
      case 0x13: a |= modify(indy(), asl); set_nz(a); break;
      case 0x27: a &= modify(zp(), rol); set_nz(a); break;
      case 0x37: a &= modify(zpx(), rol); set_nz(a); break;
      case 0x2F: a &= modify(abs(), rol); set_nz(a); break;
      case 0x3F: a &= modify(absx(), rol); set_nz(a); break;
      case 0x3B: a &= modify(absy(), rol); set_nz(a); break;
      case 0x23: a &= modify(indx(), rol); set_nz(a); break;
      case 0x33: a &= modify(indy(), rol); set_nz(a); break;
      case 0x47: a ^= modify(zp(), lsr); set_nz(a); break;
      case 0x57: a ^= modify(zpx(), lsr); set_nz(a); break;
      case 0x4F: a ^= modify(abs(), lsr); set_nz(a); break;
      case 0x5F: a ^= modify(absx(), lsr); set_nz(a); break;
      case 0x5B: a ^= modify(absy(), lsr); set_nz(a); break;
      case 0x43: a ^= modify(indx(), lsr); set_nz(a); break;
      case 0x53: a ^= modify(indy(), lsr); set_nz(a); break;
      case 0x67: adc(modify(zp(), ror)); break;
      case 0x77: adc(modify(zpx(), ror)); break;
      case 0x6F: adc(modify(abs(), ror)); break;
      case 0x7F: adc(modify(absx(), ror)); break;
      case 0x7B: adc(modify(absy(), ror)); break;
      case 0x63: adc(modify(indx(), ror)); break;
      case 0x73: adc(modify(indy(), ror)); break;
      case 0xC7: compare(a, modify(zp(), dec)); break;
      case 0xD7: compare(a, modify(zpx(), dec)); break;
      case 0xCF: compare(a, modify(abs(), dec)); break;
      case 0xDF: compare(a, modify(absx(), dec)); break;
      case 0xDB: compare(a, modify(absy(), dec)); break;
      case 0xC3: compare(a, modify(indx(), dec)); break;
      case 0xD3: compare(a, modify(indy(), dec)); break;
      case 0xE7: sbc(modify(zp(), inc)); break;
      case 0xF7: sbc(modify(zpx(), inc)); break;
      case 0xEF: sbc(modify(abs(), inc)); break;
      case 0xFF: sbc(modify(absx(), inc)); break;
      case 0xFB: sbc(modify(absy(), inc)); break;
      case 0xE3: sbc(modify(indx(), inc)); break;
      case 0xF3: sbc(modify(indy(), inc)); break;

      // Undocumented: A and X together
      case 0x87: wr(zp(), static_cast<uint8_t>(a & x)); break;
      case 0x97: wr(zpy(), static_cast<uint8_t>(a & x)); break;
      case 0x8F: wr(abs(), static_cast<uint8_t>(a & x)); break;
      case 0x83: wr(indx(), static_cast<uint8_t>(a & x)); break;
      case 0xA7: a = x = rd(zp()); set_nz(a); break;
      case 0xB7: a = x = rd(zpy()); set_nz(a); break;
      case 0xAF: a = x = rd(abs()); set_nz(a); break;
      case 0xBF: a = x = rd(absy()); set_nz(a); break;
      case 0xA3: a = x = rd(indx()); set_nz(a); break;
      case 0xB3: a = x = rd(indy()); set_nz(a); break;
      case 0xAB: a = x = (a | kAneLxaMagic) & fetch(); set_nz(a); break;
      case 0x8B: a = (a | kAneLxaMagic) & x & fetch(); set_nz(a); break;
      case 0xCB: {
        unsigned difference = (a & x) - fetch();
        c = difference < 0x100;
        x = difference & 0xFF;
        set_nz(x);
        break;
      }
      case 0xBB: a = x = s = rd(absy()) & s; set_nz(a); break;

      // Undocumented: immediate operations on A
      case 0x0B:
      case 0x2B: a &= fetch(); set_nz(a); c = a >> 7; break;
      case 0x4B: a = lsr(a & fetch()); break;
      case 0x6B: arr(fetch()); break;
      case 0xEB: sbc(fetch()); break;

      // Undocumented: stores of a register ANDed with the address
      case 0x93: store_and_high(indy(), a & x); break;
      case 0x9F: store_and_high(absy(), a & x); break;
      case 0x9E: store_and_high(absy(), x); break;
      case 0x9C: store_and_high(absx(), y); break;
      case 0x9B: s = a & x; store_and_high(absy(), s); break;

      // Undocumented no-operations; those with a memory operand read it
      case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
      case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: pc++; break;
      case 0x04: case 0x44: case 0x64: rd(zp()); break;
      case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: rd(zpx()); break;
      case 0x0C: rd(abs()); break;
      case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: rd(absx()); break;

      // The halting opcodes: the chip stops with PC on them
      default:
        pc--;
        log_halt(opcode, pc);
        exit_code = pc;
        goto halted;
    }
    if constexpr (kSingle) break;
    continue;
  polling:
    if constexpr (kSkipRounds) {
      const uint8_t p_now = pack_p();
      const uint8_t halves = cpu.slow_halves & 1;
      if (pc == poll.pc && a == poll.a && x == poll.x && y == poll.y && s == poll.s &&
          p_now == poll.p && bus == poll.bus) {
        ++poll.rounds;
        if (halves != poll.halves && poll.rounds < 2) continue;
        if (halves == poll.halves && cpu.skip_polling && pc != refused) {
          const int64_t period = poll.remaining - remaining;
          const uint64_t period_instructions = instructions - poll.instructions;
          const uint64_t key = polling_key({pc, static_cast<uint8_t>(a), static_cast<uint8_t>(x),
                                            static_cast<uint8_t>(y), static_cast<uint8_t>(s), p_now},
                                           static_cast<uint8_t>(bus));
          // The known loop, or a loop of one round found here whose
          // location holds for the slice, which becomes the known one: the
          // rest of the slice is counted out.
          bool tried = pc == cpu.loop.start && cpu.loop.known;
          if (tried && end_slice_in_known_loop(key, remaining, ended == 0, budget - remaining, instructions))
            return kSliceDone;
          // Rounds that end inside the slice run whole, whatever the
          // slice's rule for its last instruction.
          const int64_t fit = remaining / period;
          if (fit > 0 || poll.rounds == 1) {
            const PollHold hold =
                polling_rounds_hold(pc, branch_end, poll.rounds, period_instructions);
            if (hold.cycles == 0) refused = pc;
            if (hold.cycles == UINT64_MAX && !hold.leaves_trace && poll.rounds == 1 && !tried) {
              remember_polling_loop(pc, branch_end, key, period);
              if (cpu.loop.known &&
                  end_slice_in_known_loop(key, remaining, ended == 0, budget - remaining, instructions))
                return kSliceDone;
            }
            const int64_t periods = std::max<int64_t>(hold.leaves_trace ? fit - 1 : fit, 0);
            // The last skipped read comes before the location may change.
            int64_t held = periods;
            const uint64_t round_cycles = static_cast<uint64_t>(period);
            if (hold.cycles <= round_cycles * static_cast<uint64_t>(periods))
              held = hold.cycles == 0 ? 0 : static_cast<int64_t>((hold.cycles - 1) / round_cycles);
            remaining -= held * period;
            instructions += static_cast<uint64_t>(held) * period_instructions;
            cpu.skipped += static_cast<uint64_t>(held) * period_instructions;
          }
        }
      }
      poll = {pc, static_cast<uint8_t>(a), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
              static_cast<uint8_t>(s), p_now, static_cast<uint8_t>(bus), halves, 0, remaining,
              instructions};
    }
  }
halted:
  cpu.instructions = instructions;
  cpu.regs.pc = pc;
  cpu.regs.a = static_cast<uint8_t>(a);
  cpu.regs.p = pack_p();
  cpu.regs.x = static_cast<uint8_t>(x);
  cpu.regs.y = static_cast<uint8_t>(y);
  cpu.regs.s = static_cast<uint8_t>(s);
  cpu.data_bus = static_cast<uint8_t>(bus);
  cpu.elapsed += static_cast<uint32_t>(budget - remaining);
  cpu.slice_used = 0;
  cpu.in_slice = false;
  return exit_code;
}

}  // namespace

void m6502_attach(uint8_t* base, MemoryReadByte* reads, MemoryWriteByte* writes,
                  uint8_t* const* pages) {
  cpu.base = base;
  cpu.reads = reads;
  cpu.writes = writes;
  forget_polling_loop();
  if (base != nullptr)
    for (int page = 0; page < 16; page++) cpu.flat_pages[page] = base + page * 0x1000;
  m6502_set_pages(pages);
  m6502_rebuild_map();
}

void m6502_rebuild_map() {
  forget_polling_loop();
  cpu.read_map = m6502_read_map(cpu.reads);
  cpu.write_map = m6502_write_map(cpu.writes);
}

void m6502_set_pages(uint8_t* const* pages) {
  forget_polling_loop();
  cpu.pages = pages;
  cpu.code_pages = pages != nullptr ? pages : cpu.flat_pages;
}

uint8_t m6502_bus_read(uint16_t address) {
  const uint8_t entry = cpu.read_map[address];
  return entry == kM6502Image ? paged(address) : read_through_table(address, entry);
}

void m6502_bus_write(uint16_t address, uint8_t data) {
  const uint8_t entry = cpu.write_map[address];
  if (entry == kM6502Image)
    cpu.base[address] = data;
  else
    write_through_table(address, data, entry);
}

M6502Registers m6502_get_registers() { return cpu.regs; }

void m6502_set_registers(const M6502Registers& registers) { cpu.regs = registers; }

void m6502_reset() {
  cpu.regs = {image_word(kResetVector), 0, 0, 0, kResetS, kResetP};
  cpu.irq_pending = false;
  cpu.irq_line = false;
  cpu.slow_halves = 0;
}

namespace {

__attribute__((always_inline)) inline uint32_t run_slice(uint32_t cycles, bool through) {
  cpu.unrun = 0;
  // No debugger's stop is set while a loop is known: setting one forgets it.
  if (cpu.loop.known && count_out_polling_slice(cycles, through)) return kSliceDone;
  const bool paged = cpu.pages != nullptr;
  if (cpu.breakpoint != kNoBreakpoint || cpu.watch_count != 0 || cpu.stop_on_brk ||
      cpu.return_stop != kNoReturnStop || cpu.trace_hook != nullptr ||
      cpu.instruction_stop != kNoInstructionStop)
    return paged ? run<true, false, true>(cycles, through) : run<true, false, false>(cycles, through);
  return paged ? run<false, false, true>(cycles, through) : run<false, false, false>(cycles, through);
}

}  // namespace

uint32_t m6502_run(uint32_t cycles) { return run_slice(cycles, false); }

uint32_t m6502_run_through(uint32_t cycles) { return run_slice(cycles, true); }

uint8_t m6502_data_bus() { return cpu.data_bus; }

void m6502_set_data_bus(uint8_t value) { cpu.data_bus = value; }

uint32_t m6502_step() {
  cpu.unrun = 0;
  // A stop taken at an execute watch is behind us once a step has run its
  // instruction: the next time round the watch stops the CPU again.
  cpu.resume_pc = kNoBreakpoint;
  cpu.last_pc = cpu.regs.pc;
  if (cpu.pages != nullptr) return run<false, true, true>(0xFFFFFFFF, false);
  return run<false, true, false>(0xFFFFFFFF, false);
}

void m6502_release_slice() { cpu.release = cpu.handler_asks = true; }

void m6502_slow_cycle() {
  if (!cpu.in_slice) return;
  ++cpu.slow_halves;
  cpu.handler_asks = true;
}

void m6502_nmi() { enter_interrupt(kNmiVector); }

bool m6502_irq() {
  if (cpu.regs.p & kFlagI) {
    cpu.irq_pending = true;
    return true;
  }
  enter_interrupt(kIrqVector);
  cpu.irq_pending = false;
  return false;
}

void m6502_set_irq_line(bool low) { cpu.irq_line = low; }

bool m6502_take_irq_line() {
  if (!cpu.irq_line || (cpu.regs.p & kFlagI)) return false;
  enter_interrupt(kIrqVector);
  cpu.irq_pending = false;
  return true;
}

uint32_t m6502_elapsed_cycles(bool clear) {
  uint32_t elapsed = cpu.elapsed;
  if (clear) cpu.elapsed = 0;
  return elapsed;
}

uint32_t m6502_remaining_cycles() { return cpu.unrun; }

uint32_t m6502_slice_cycles() { return cpu.slice_used; }

void m6502_set_breakpoint(uint32_t address) {
  forget_polling_loop();
  cpu.breakpoint = address;
}

bool m6502_take_breakpoint_hit() {
  const bool hit = cpu.breakpoint_hit;
  cpu.breakpoint_hit = false;
  return hit;
}

void m6502_set_watch(uint16_t address, uint8_t kinds) {
  forget_polling_loop();
  cpu.watch_count += (kinds != 0) - (cpu.watch[address] != 0);
  cpu.watch[address] = kinds;
}

uint8_t m6502_get_watch(uint16_t address) { return cpu.watch[address]; }

bool m6502_take_watch_hit(M6502WatchHit* hit) {
  if (cpu.watch_hit.kind == 0) return false;
  *hit = cpu.watch_hit;
  cpu.watch_hit = {};
  return true;
}

void m6502_set_stop_on_brk(bool on) {
  forget_polling_loop();
  cpu.stop_on_brk = on;
}

void m6502_state(StateIo* io) {
  if (!state_section(io, "CPU ")) return;
  uint16_t af = static_cast<uint16_t>(cpu.regs.a | cpu.regs.p << 8);
  uint32_t halves = cpu.slow_halves;
  state_field(io, &af);
  state_field(io, &cpu.regs.pc);
  state_field(io, &cpu.regs.x);
  state_field(io, &cpu.regs.y);
  state_field(io, &cpu.regs.s);
  state_field(io, &cpu.irq_pending);
  state_field(io, &halves);
  if (state_loading(io)) {
    cpu.regs.a = static_cast<uint8_t>(af);
    cpu.regs.p = static_cast<uint8_t>(af >> 8);
    // Between slices at most one half cycle is owed.
    cpu.slow_halves = static_cast<uint8_t>(halves & 1);
    cpu.resume_pc = kNoBreakpoint;
  }
  state_section_end(io);
}

void m6502_set_return_stop(int s) {
  forget_polling_loop();
  cpu.return_stop = s;
}

void m6502_set_trace_hook(M6502TraceHook hook) {
  forget_polling_loop();
  cpu.trace_hook = hook;
}

uint64_t m6502_instructions_run() { return cpu.instructions; }

void m6502_set_instructions_run(uint64_t count) { cpu.instructions = count; }

void m6502_set_instruction_stop(uint64_t count) {
  forget_polling_loop();
  cpu.instruction_stop = count;
}

void m6502_set_steady_read(MemoryReadHandler handler, M6502SteadyRead steady, bool leaves_trace) {
  forget_polling_loop();
  for (int n = 0; n < cpu.steady_read_count; ++n)
    if (cpu.steady_reads[n].handler == handler) {
      cpu.steady_reads[n] = {handler, steady, leaves_trace};
      return;
    }
  if (cpu.steady_read_count < kMaxSteadyReads)
    cpu.steady_reads[cpu.steady_read_count++] = {handler, steady, leaves_trace};
}

void m6502_set_loop_skipping(bool on) {
  forget_polling_loop();
  cpu.skip_polling = on;
}

uint64_t m6502_skipped_instructions() { return cpu.skipped; }
