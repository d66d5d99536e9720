// Where the monitor stops the CPU: the user's breakpoints (with conditions)
// and watchpoints, and the stops at BRK, at a halting opcode and where the
// CPU runs into an address that holds no memory. The core stops at them
// through its per-address watch flags.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/cart.h"
#include "machine/m6502.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "monitor/monitor_internal.h"
#include "monitor/symbols.h"

namespace {

// "a==3", "[2200]!=0": a register or a byte of memory against a value.
struct Condition {
  int what = -1;          // index into kConditionRegisters, or kConditionMemory; -1: none
  uint16_t address = 0;   // the byte, for kConditionMemory
  char op[3] = "";
  uint32_t value = 0;
  char text[40] = "";     // as the user gave it, for "bl"
};
constexpr int kConditionMemory = 100;
constexpr const char* kConditionRegisters[] = {"a", "x", "y", "s", "p", "pc"};
constexpr const char* kConditionOps[] = {"==", "!=", "<=", ">=", "<", ">"};

// Each keeps its number for life, so that "bd n" still means the one "bl"
// showed after others were deleted.
struct Breakpoint {
  int number;
  uint16_t address;
  unsigned hits;  // stops at it since it was set
  Condition condition;
};

// A range of addresses the CPU's reads or writes of which stop it; numbered
// for life as breakpoints are.
struct Watchpoint {
  int number;
  uint16_t low;
  uint16_t high;
  uint8_t kinds;  // kM6502WatchRead and/or kM6502WatchWrite
  unsigned hits;
};

struct Stops {
  std::vector<Breakpoint> breakpoints;
  int next_breakpoint_number = 1;
  std::vector<Watchpoint> watchpoints;
  int next_watchpoint_number = 1;
  // Stops at BRK, at a halting opcode and where the CPU runs into an address
  // that holds no memory ("brk on"). They apply while someone debugs: once a
  // session has opened, or from the start with the monitor.
  bool error_stops = true;
};
Stops stops;

// ---------------------------------------------------------------------------
// Breakpoints

Breakpoint* breakpoint_at(uint16_t address) {
  for (Breakpoint& breakpoint : stops.breakpoints)
    if (breakpoint.address == address) return &breakpoint;
  return nullptr;
}

// The core's flags at one address, from every breakpoint and watchpoint and
// the empty-memory stop; set again whenever one of them changes.
void rearm(uint16_t address) {
  uint8_t kinds = m6502_get_watch(address) & kM6502WatchEmpty;
  if (breakpoint_at(address) != nullptr) kinds |= kM6502WatchExecute;
  for (const Watchpoint& watchpoint : stops.watchpoints)
    if (watchpoint.low <= address && address <= watchpoint.high) kinds |= watchpoint.kinds;
  m6502_set_watch(address, kinds);
}

void rearm_range(uint16_t low, uint16_t high) {
  for (uint32_t address = low; address <= high; ++address) rearm(static_cast<uint16_t>(address));
}

void list_breakpoints() {
  if (stops.breakpoints.empty()) {
    std::printf("No breakpoints\n");
    return;
  }
  for (const Breakpoint& breakpoint : stops.breakpoints) {
    std::printf("%d  %04X  hits %u", breakpoint.number, static_cast<unsigned>(breakpoint.address),
                breakpoint.hits);
    if (breakpoint.condition.what >= 0) std::printf("  if %s", breakpoint.condition.text);
    if (const char* label = symbol_at(breakpoint.address, true)) std::printf("  %s", label);
    std::printf("\n");
  }
}

bool parse_condition(Args words, Condition* condition) {
  std::string text;
  for (Args word = words; *word != nullptr; ++word) text += *word;
  if (text.empty() || text.size() >= sizeof condition->text) return false;
  size_t at = std::string::npos;
  const char* op = nullptr;
  for (const char* candidate : kConditionOps) {
    at = text.find(candidate);
    if (at != std::string::npos) {
      op = candidate;
      break;
    }
  }
  if (op == nullptr || at == 0) return false;
  const std::string left = text.substr(0, at);
  const std::string right = text.substr(at + std::strlen(op));
  Condition parsed;
  if (left.size() > 2 && left.front() == '[' && left.back() == ']') {
    if (!parse_address(left.substr(1, left.size() - 2).c_str(), &parsed.address)) return false;
    parsed.what = kConditionMemory;
  } else {
    for (int i = 0; i < static_cast<int>(std::size(kConditionRegisters)); ++i)
      if (left == kConditionRegisters[i]) parsed.what = i;
    if (parsed.what < 0) return false;
  }
  // Every register but PC, and a byte of memory, holds no more than FF.
  constexpr int kPc = 5;
  uint16_t value = 0;
  if (!parse_address(right.c_str(), &value) || (parsed.what != kPc && value > 0xFF)) return false;
  parsed.value = value;
  std::snprintf(parsed.op, sizeof parsed.op, "%s", op);
  std::snprintf(parsed.text, sizeof parsed.text, "%s", text.c_str());
  *condition = parsed;
  return true;
}

uint32_t condition_operand(const Condition& condition) {
  const M6502Registers r = m6502_get_registers();
  switch (condition.what) {
    case 0: return r.a;
    case 1: return r.x;
    case 2: return r.y;
    case 3: return r.s;
    case 4: return r.p;
    case 5: return r.pc;
    default: return cart_cpu_view(condition.address);  // no read side effect
  }
}

bool condition_holds(const Condition& condition) {
  if (condition.what < 0) return true;
  const uint32_t left = condition_operand(condition);
  const uint32_t right = condition.value;
  const std::string op = condition.op;
  if (op == "==") return left == right;
  if (op == "!=") return left != right;
  if (op == "<=") return left <= right;
  if (op == ">=") return left >= right;
  if (op == "<") return left < right;
  return left > right;
}

// ---------------------------------------------------------------------------
// Watchpoints

const char* watch_kind_name(uint8_t kinds) {
  if (kinds == (kM6502WatchRead | kM6502WatchWrite)) return "rw";
  return kinds == kM6502WatchRead ? "r" : "w";
}

// "2000" or "2000-20FF".
const char* range_text(const Watchpoint& watchpoint) {
  static char text[16];
  if (watchpoint.low == watchpoint.high)
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(watchpoint.low));
  else
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(watchpoint.low),
                  static_cast<unsigned>(watchpoint.high));
  return text;
}

void list_watchpoints() {
  if (stops.watchpoints.empty()) {
    std::printf("No watchpoints\n");
    return;
  }
  for (const Watchpoint& watchpoint : stops.watchpoints)
    std::printf("%d  %s  %s  hits %u\n", watchpoint.number, range_text(watchpoint),
                watch_kind_name(watchpoint.kinds), watchpoint.hits);
}

bool parse_range(const char* word, uint16_t* low, uint16_t* high) {
  char text[24];
  if (std::strlen(word) >= sizeof text) return false;
  std::strcpy(text, word);
  char* dash = std::strchr(text, '-');
  if (dash != nullptr) *dash = '\0';
  uint16_t first = 0;
  uint16_t last = 0;
  if (!parse_address(text, &first)) return false;
  if (dash == nullptr)
    last = first;
  else if (!parse_address(dash + 1, &last) || last < first)
    return false;
  *low = first;
  *high = last;
  return true;
}

bool parse_watch_kind(const char* word, uint8_t* kinds) {
  if (word == nullptr || std::strcmp(word, "w") == 0) {
    *kinds = kM6502WatchWrite;
  } else if (std::strcmp(word, "r") == 0) {
    *kinds = kM6502WatchRead;
  } else if (std::strcmp(word, "rw") == 0 || std::strcmp(word, "wr") == 0) {
    *kinds = kM6502WatchRead | kM6502WatchWrite;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The commands

int cmd_b(Session&, Args args) {
  if (args[0] == nullptr) {
    list_breakpoints();
    return kStay;
  }
  uint16_t address = 0;
  if (!parse_address(args[0], &address)) return refuse("b", "not an address", args[0]);
  Condition condition;
  if (args[1] != nullptr) {
    if (std::strcmp(args[1], "if") != 0) return refuse("b", "if expected", args[1]);
    if (!parse_condition(args + 2, &condition))
      return refuse("b", "not a condition such as a==3 or [2200]!=0", args[2]);
  }
  if (const Breakpoint* known = breakpoint_at(address)) {
    std::printf("Breakpoint %d is already at %04X\n", known->number, static_cast<unsigned>(address));
    return kStay;
  }
  stops.breakpoints.push_back({stops.next_breakpoint_number++, address, 0, condition});
  m6502_set_watch(address, m6502_get_watch(address) | kM6502WatchExecute);
  std::printf("Breakpoint %d at %04X", stops.breakpoints.back().number, static_cast<unsigned>(address));
  if (condition.what >= 0) std::printf(" if %s", condition.text);
  std::printf("\n");
  return kStay;
}

int cmd_bl(Session&, Args) {
  list_breakpoints();
  return kStay;
}

int cmd_bd(Session&, Args args) {
  if (args[0] == nullptr) return refuse("bd", "a breakpoint number or * is needed", nullptr);
  if (std::strcmp(args[0], "*") == 0) {
    const std::vector<Breakpoint> gone = std::move(stops.breakpoints);
    stops.breakpoints.clear();
    for (const Breakpoint& breakpoint : gone) rearm(breakpoint.address);
    std::printf("All breakpoints deleted\n");
    return kStay;
  }
  uint32_t number = 0;  // numbers are never reused, nor reach 2^24
  if (!parse_decimal(args[0], 0xFFFFFF, &number)) return refuse("bd", "not a breakpoint number", args[0]);
  for (auto it = stops.breakpoints.begin(); it != stops.breakpoints.end(); ++it) {
    if (it->number != static_cast<int>(number)) continue;
    const Breakpoint gone = *it;
    stops.breakpoints.erase(it);
    rearm(gone.address);
    std::printf("Breakpoint %d at %04X deleted\n", gone.number, static_cast<unsigned>(gone.address));
    return kStay;
  }
  return refuse("bd", "no such breakpoint", args[0]);
}

int cmd_w(Session&, Args args) {
  if (args[0] == nullptr) {
    list_watchpoints();
    return kStay;
  }
  Watchpoint watchpoint{stops.next_watchpoint_number, 0, 0, 0, 0};
  if (!parse_range(args[0], &watchpoint.low, &watchpoint.high))
    return refuse("w", "not an address or range", args[0]);
  if (!parse_watch_kind(args[1], &watchpoint.kinds)) return refuse("w", "not r, w or rw", args[1]);
  ++stops.next_watchpoint_number;
  stops.watchpoints.push_back(watchpoint);
  rearm_range(watchpoint.low, watchpoint.high);
  std::printf("Watchpoint %d at %s (%s)\n", watchpoint.number, range_text(watchpoint),
              watch_kind_name(watchpoint.kinds));
  return kStay;
}

int cmd_wl(Session&, Args) {
  list_watchpoints();
  return kStay;
}

int cmd_wd(Session&, Args args) {
  if (args[0] == nullptr) return refuse("wd", "a watchpoint number or * is needed", nullptr);
  if (std::strcmp(args[0], "*") == 0) {
    const std::vector<Watchpoint> gone = std::move(stops.watchpoints);
    stops.watchpoints.clear();
    for (const Watchpoint& watchpoint : gone) rearm_range(watchpoint.low, watchpoint.high);
    std::printf("All watchpoints deleted\n");
    return kStay;
  }
  uint32_t number = 0;  // numbers are never reused, nor reach 2^24
  if (!parse_decimal(args[0], 0xFFFFFF, &number)) return refuse("wd", "not a watchpoint number", args[0]);
  for (auto it = stops.watchpoints.begin(); it != stops.watchpoints.end(); ++it) {
    if (it->number != static_cast<int>(number)) continue;
    const Watchpoint gone = *it;
    stops.watchpoints.erase(it);
    rearm_range(gone.low, gone.high);
    std::printf("Watchpoint %d at %s deleted\n", gone.number, range_text(gone));
    return kStay;
  }
  return refuse("wd", "no such watchpoint", args[0]);
}

int cmd_brk(Session&, Args args) {
  if (args[0] != nullptr) {
    if (std::strcmp(args[0], "on") == 0)
      stops.error_stops = true;
    else if (std::strcmp(args[0], "off") == 0)
      stops.error_stops = false;
    else
      return refuse("brk", "on or off", args[0]);
  }
  std::printf("Stops at BRK, a halt or a jump where no memory is: %s\n", stops.error_stops ? "on" : "off");
  return kStay;
}

// ---------------------------------------------------------------------------
// Stops

// What holds memory may change with the cartridge's banks, so the map is
// taken again each time the CPU is let go.
void arm_error_stops() {
  const bool on = stops.error_stops && monitor.debugging;
  m6502_set_stop_on_brk(on);
  for (uint32_t address = 0; address <= 0xFFFF; ++address) {
    const uint16_t at = static_cast<uint16_t>(address);
    const uint8_t kinds = m6502_get_watch(at);
    const bool empty = on && !cpu_address_holds_memory(at);
    const uint8_t wanted =
        static_cast<uint8_t>(empty ? (kinds | kM6502WatchEmpty) : (kinds & ~kM6502WatchEmpty));
    if (wanted != kinds) m6502_set_watch(at, wanted);
  }
}

bool stop_at_breakpoint(uint16_t address) {
  Breakpoint* breakpoint = breakpoint_at(address);
  if (breakpoint == nullptr) return true;  // the stop that "r" asked for
  if (!condition_holds(breakpoint->condition)) return false;
  ++breakpoint->hits;
  std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "Breakpoint %d at %04X",
                breakpoint->number, static_cast<unsigned>(address));
  return true;
}

void report_watchpoint_hit(const M6502WatchHit& hit) {
  for (Watchpoint& watchpoint : stops.watchpoints) {
    if (hit.address < watchpoint.low || hit.address > watchpoint.high) continue;
    if ((watchpoint.kinds & hit.kind) == 0) continue;
    ++watchpoint.hits;
    const unsigned at = hit.address;
    const unsigned pc = hit.pc;
    if (hit.kind == kM6502WatchWrite)
      std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason,
                    "Watchpoint %d at %04X: %04X wrote %02X, was %02X", watchpoint.number, at, pc,
                    static_cast<unsigned>(hit.value), static_cast<unsigned>(hit.before));
    else
      std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "Watchpoint %d at %04X: %04X read %02X",
                    watchpoint.number, at, pc, static_cast<unsigned>(hit.value));
    return;
  }
}

// A halting opcode opens the monitor for whoever is debugging, and, when no
// one is, the window's user; a run without a window ends, saying why.
int stop_at_halt(uint16_t address) {
  std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "CPU halted on opcode %02X at %04X",
                static_cast<unsigned>(cart_cpu_view(address)), static_cast<unsigned>(address));
  if (monitor.debugging && !stops.error_stops) {
    monitor.stop_reason[0] = '\0';
    return kMachineRun;
  }
  if (!monitor.debugging && monitor.host.headless) {
    std::fprintf(stderr, "%s\n", monitor.stop_reason);
    monitor.stop_reason[0] = '\0';
    monitor.run_failed = true;
    return kMachineQuit;
  }
  return open_session();
}
