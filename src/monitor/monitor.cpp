#include "monitor/monitor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/m6502.h"
#include "machine/memory.h"
#include "machine/rewind.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "monitor/disassembler.h"
#include "monitor/symbols.h"

uint16_t run_to = 0;

namespace {

MonitorHost monitor_host;
bool stop_pending = false;  // a session opens at the next frame boundary

// The monitor's own steps (s, go, n's first) run outside the frame loop and
// take none of its time, so the machine's course depends on where they were
// taken. Going back by instructions runs the frame loop again from a state
// and takes these steps again where they were taken the first time.
struct FreeSteps {
  uint64_t start;   // the CPU's instruction count before the first of them
  uint64_t count;
  int session;      // the session that took them
};
std::vector<FreeSteps> free_steps;  // oldest first
int session_number = 0;

void monitor_step() {
  const uint64_t now = m6502_instructions_run();
  if (!free_steps.empty() && free_steps.back().session == session_number &&
      free_steps.back().start + free_steps.back().count == now)
    ++free_steps.back().count;
  else
    free_steps.push_back({now, 1, session_number});
  m6502_step();
}

// The line buffer in which instruction lines are formatted.
char buf[256];

constexpr int kListingLineWidth = 28;

// ---------------------------------------------------------------------------
// Displays

// "JSR $C013" becomes "JSR add_two" when the program names C013; an
// immediate operand is a number, never an address.
const char* operand_with_label(const char* text) {
  static char out[96];
  const char* dollar = std::strchr(text, '$');
  if (dollar == nullptr || (dollar > text && dollar[-1] == '#') || symbols_count() == 0) return text;
  size_t digits = 0;
  while (std::isxdigit(static_cast<unsigned char>(dollar[1 + digits]))) ++digits;
  if (digits != 2 && digits != 4) return text;
  const uint16_t value = static_cast<uint16_t>(std::strtoul(dollar + 1, nullptr, 16));
  const char* name = symbol_at(value, false);
  if (name == nullptr) return text;
  std::snprintf(out, sizeof out, "%.*s%s%s", static_cast<int>(dollar - text), text, name,
                dollar + 1 + digits);
  return out;
}

void format_instruction_line(uint16_t address) {
  // The two formatters keep separate static buffers, so both results can be
  // used in one call.
  std::snprintf(buf, sizeof buf, "%04X %s  %s", static_cast<unsigned>(address),
                instruction_bytes_text(address), operand_with_label(disassemble_at(address, true)));
}

// A listing shows the program's label above the instruction it names.
void print_label_line(FILE* out, uint16_t address) {
  if (const char* label = symbol_at(address, true)) std::fprintf(out, "%s:\n", label);
}

void pad_listing_line() {
  size_t length = std::strlen(buf);
  while (length < kListingLineWidth && length + 1 < sizeof buf) buf[length++] = ' ';
  buf[length] = '\0';
}

uint16_t next_instruction(uint16_t address) {
  return static_cast<uint16_t>(address + instruction_length(address));
}

// Opens a listing file in the current directory; a file that cannot be
// created is reported here, and the caller writes nothing.
FILE* open_listing_file(const char* name) {
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) std::printf("Could not create the file %s\n", name);
  return file;
}

// MARIA's view: the display lists and graphics as the renderer reads them.
uint8_t image_at(uint32_t address) { return cart_maria_view(static_cast<uint16_t>(address)); }

// Display-list list entries and display-list headers, as MARIA reads them.
constexpr int kLastScanlineCounted = 254;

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

// ---------------------------------------------------------------------------
// The command loop

// What an empty line continues.
constexpr int kNoListing = 0;
constexpr int kDisListing = 1;
constexpr int kMemListing = 2;

struct MonitorState {
  uint16_t ad = 0;               // current address or count, shared by all commands
  int32_t dat = 0;               // the data of "mm"
  int last_cmd = kNoListing;     // the listing an empty line continues
  uint16_t last_adr = 0;         // where that listing continues
  const char* line = nullptr;    // the line being run, lowered and cut into words
  const char* typed = nullptr;   // the same line as typed, for file names
};

constexpr int kListingInstructions = 21;
constexpr int kMaxWords = 8;  // a command and its arguments; later words are ignored
constexpr int kStay = -1;     // a command result that keeps the monitor running

// The breakpoints the user set. Each keeps its number for life, so that "bd n"
// still means the one "bl" showed after others were deleted. The core stops
// at them through its execute watches.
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

struct Breakpoint {
  int number;
  uint16_t address;
  unsigned hits;  // stops at it since it was set
  Condition condition;
};
std::vector<Breakpoint> breakpoints;
int next_breakpoint_number = 1;
bool run_to_armed = false;  // "r" left the monitor: stop once at run_to

// The status register's bits from bit 7 down; bit 5 has no flag behind it.
constexpr char kFlagLetters[] = "NV-BDIZC";

void show_banks() {
  char text[96];
  cart_describe_banks(text, sizeof text);
  std::printf("Cartridge: %s\n", text);
}

void print_flags(uint8_t p) {
  char letters[sizeof kFlagLetters];
  for (int bit = 0; bit < 8; ++bit) {
    const char letter = kFlagLetters[7 - bit];
    const bool set = (p >> bit) & 1;
    letters[7 - bit] = (letter == '-' || set) ? letter : static_cast<char>(std::tolower(letter));
  }
  letters[8] = '\0';
  std::printf("  %s", letters);
}

void print_step_display() {
  const M6502Registers r = m6502_get_registers();
  print_label_line(stdout, r.pc);
  format_instruction_line(r.pc);
  std::printf("%s\n", buf);
  std::printf("A=$%02x ", static_cast<unsigned>(r.a));
  std::printf("X=$%02x ", static_cast<unsigned>(r.x));
  std::printf("Y=$%02x ", static_cast<unsigned>(r.y));
  std::printf("S=$%02x ", static_cast<unsigned>(r.p));
  std::printf("  PC=$%04x  SP=$%02x", static_cast<unsigned>(r.pc), static_cast<unsigned>(r.s));
  print_flags(r.p);
  std::printf("  frame $%llx line $%x\n", static_cast<unsigned long long>(frames_run),
              static_cast<unsigned>(maria.scanline));
  // What the CPU sees at 0x4000-0xFFFF depends on the banks that are in.
  if (cart_header.mapper != kMapperFlat) show_banks();
}

// A trace also takes the instructions the monitor's steps run.
void trace_step();

void step_once() {
  trace_step();
  monitor_step();
  print_step_display();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a hexadecimal word ("0x" prefix allowed) up to its first non-hex
// character. Only the low bits are kept: the caller masks to its width, and
// the low bits of a number are those of its value modulo 2^32.
bool parse_hex(const char* word, uint32_t* value) {
  if (word == nullptr) return false;
  if (word[0] == '0' && word[1] == 'x' && hex_digit(word[2]) >= 0) word += 2;
  if (hex_digit(*word) < 0) return false;
  uint32_t result = 0;
  for (; hex_digit(*word) >= 0; ++word) result = result * 16u + static_cast<uint32_t>(hex_digit(*word));
  *value = result;
  return true;
}

// A name of the program's, with "+n" (hexadecimal) after it if wanted.
bool parse_label(const char* word, uint16_t* address) {
  if (word == nullptr || symbols_count() == 0) return false;
  char name[64];
  const char* plus = std::strchr(word, '+');
  const size_t length = plus != nullptr ? static_cast<size_t>(plus - word) : std::strlen(word);
  if (length == 0 || length >= sizeof name) return false;
  std::memcpy(name, word, length);
  name[length] = '\0';
  uint16_t value = 0;
  if (!symbol_value(name, &value)) return false;
  uint32_t offset = 0;
  if (plus != nullptr) {
    const char* digits = plus + 1;
    if (*digits == '\0' || std::strlen(digits) > 4) return false;
    for (const char* p = digits; *p != '\0'; ++p)
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    offset = static_cast<uint32_t>(std::strtoul(digits, nullptr, 16));
  }
  *address = static_cast<uint16_t>(value + offset);
  return true;
}

bool parse_address(const char* word, uint16_t* address) {
  if (parse_label(word, address)) return true;
  uint32_t value = 0;
  if (!parse_hex(word, &value)) return false;
  *address = static_cast<uint16_t>(value);
  return true;
}

// A whole word of hex digits no wider than `max`: the new commands take
// nothing less, so that a typing slip is answered rather than half-read.
bool parse_exact_hex(const char* word, uint32_t max, uint32_t* value) {
  if (word == nullptr) return false;
  const char* digits = (word[0] == '0' && word[1] == 'x') ? word + 2 : word;
  if (*digits == '\0' || std::strlen(digits) > 8) return false;
  for (const char* p = digits; *p != '\0'; ++p)
    if (hex_digit(*p) < 0) return false;
  uint32_t result = 0;
  parse_hex(digits, &result);
  if (result > max) return false;
  *value = result;
  return true;
}

// A label or a whole hexadecimal address.
bool parse_location(const char* word, uint16_t* address) {
  if (parse_label(word, address)) return true;
  uint32_t value = 0;
  if (!parse_exact_hex(word, 0xFFFF, &value)) return false;
  *address = static_cast<uint16_t>(value);
  return true;
}

// The one line that answers a command it cannot carry out.
// A command the monitor could not carry out makes the run's exit status a
// failure, so that a script of commands can be checked by its status.
bool command_failed = false;

int refuse(const char* command, const char* what, const char* word) {
  command_failed = true;
  if (word != nullptr)
    std::printf("%s: %s: %s\n", command, what, word);
  else
    std::printf("%s: %s\n", command, what);
  return kStay;
}

void to_lower(char* line) {
  for (; *line != '\0'; ++line) *line = static_cast<char>(std::tolower(static_cast<unsigned char>(*line)));
}

// Splits `line` in place at spaces; runs of spaces count as one. Returns the
// number of words kept (at most kMaxWords; later words are ignored). The
// entries after the last word are null.
int split_words(char* line, const char* words[kMaxWords + 1]) {
  int count = 0;
  char* p = line;
  while (count < kMaxWords) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  for (int i = count; i <= kMaxWords; ++i) words[i] = nullptr;
  return count;
}

void list_instructions(MonitorState& st, uint16_t from) {
  st.ad = draw_asm(from);
  st.last_adr = st.ad;
  st.last_cmd = kDisListing;
}

void continue_listing(MonitorState& st) {
  if (st.last_cmd == kDisListing) {
    st.last_adr = draw_asm(st.last_adr);
    std::printf("\n");
  } else if (st.last_cmd == kMemListing) {
    st.last_adr = display_mem(st.last_adr);
  }
}

// A command's arguments: args[0] is the first, and the list ends with null.
using Args = const char* const*;

int cmd_dis(MonitorState& st, Args args) {
  uint16_t address = 0;
  if (args[0] == nullptr) return refuse("dis", "an address is needed", nullptr);
  if (!parse_address(args[0], &address)) return refuse("dis", "not an address", args[0]);
  list_instructions(st, address);
  return kStay;
}

int cmd_mm(MonitorState& st, Args args) {
  uint16_t address = st.ad;
  uint32_t data = static_cast<uint32_t>(st.dat);
  if (args[0] != nullptr && !parse_address(args[0], &address))
    return refuse("mm", "not an address", args[0]);
  if (args[0] != nullptr && args[1] != nullptr && !parse_hex(args[1], &data))
    return refuse("mm", "not a byte", args[1]);
  st.ad = address;
  st.dat = static_cast<int32_t>(data);
  m6502_bus_write(st.ad, static_cast<uint8_t>(st.dat & 0xFF));
  return kStay;
}

int cmd_md(MonitorState& st, Args args) {
  if (args[0] != nullptr && !parse_address(args[0], &st.ad)) return refuse("md", "not an address", args[0]);
  st.last_adr = display_mem(st.ad);
  st.last_cmd = kMemListing;
  std::printf("\n");
  return kStay;
}

int leave_monitor() {
  if (monitor_host.leave != nullptr) monitor_host.leave();
  return 0;
}

int cmd_r(MonitorState& st, Args args) {
  if (args[0] == nullptr) return refuse("r", "an address is needed", nullptr);
  if (!parse_address(args[0], &st.ad)) return refuse("r", "not an address", args[0]);
  run_to = st.ad;
  run_to_armed = true;
  return leave_monitor();
}

int cmd_g(MonitorState&, Args) {
  run_to_armed = false;
  return leave_monitor();
}

int cmd_step(MonitorState&, Args);

int cmd_go(MonitorState& st, Args args) {
  if (args[0] == nullptr) return refuse("go", "a count is needed", nullptr);
  if (!parse_address(args[0], &st.ad)) return refuse("go", "not a count", args[0]);
  for (unsigned i = 0; i < st.ad; ++i) step_once();
  return kStay;
}

// What "frame", "line", "n" and "out" left the monitor to wait for; a
// session, whatever opens it, ends the wait.
int64_t frames_to_run = 0;
int64_t lines_to_run = 0;

// A count for "frame" and "line": hexadecimal, 1 when not given.
bool parse_count(const char* word, int64_t* count) {
  uint32_t value = 1;
  if (word != nullptr && (!parse_exact_hex(word, 0xFFFFFFFF, &value) || value == 0)) return false;
  *count = value;
  return true;
}

int cmd_frame(MonitorState&, Args args) {
  if (!parse_count(args[0], &frames_to_run)) return refuse("frame", "not a count", args[0]);
  run_to_armed = false;
  return leave_monitor();
}

int cmd_line(MonitorState&, Args args) {
  if (!parse_count(args[0], &lines_to_run)) return refuse("line", "not a count", args[0]);
  machine_scanline_events = true;
  run_to_armed = false;
  return leave_monitor();
}

// Runs on until the subroutine or handler running now returns.
int cmd_out(MonitorState&, Args) {
  m6502_set_return_stop(m6502_get_registers().s);
  run_to_armed = false;
  return leave_monitor();
}

// A JSR runs with its subroutine, whatever that calls and however long it
// waits for the screen; any other instruction is one step.
int cmd_next(MonitorState& st, Args args) {
  constexpr uint8_t kJsr = 0x20;
  if (cart_cpu_view(m6502_get_registers().pc) != kJsr) return cmd_step(st, args);
  trace_step();
  monitor_step();
  return cmd_out(st, args);
}

int cmd_step(MonitorState&, Args) {
  step_once();
  return kStay;
}

int cmd_quit(MonitorState&, Args) { return 1; }

int cmd_disall(MonitorState&, Args) {
  dis_all();
  return kStay;
}

int cmd_maria(MonitorState&, Args) {
  show_maria_registers();
  return kStay;
}

int cmd_bank(MonitorState&, Args) {
  show_banks();
  return kStay;
}

int cmd_dll(MonitorState&, Args) {
  show_dll();
  return kStay;
}

// ---------------------------------------------------------------------------
// Breakpoints

Breakpoint* breakpoint_at(uint16_t address) {
  for (Breakpoint& breakpoint : breakpoints)
    if (breakpoint.address == address) return &breakpoint;
  return nullptr;
}

// Sets the core's flags at an address from everything that watches it.
void rearm(uint16_t address);

void list_breakpoints() {
  if (breakpoints.empty()) {
    std::printf("No breakpoints\n");
    return;
  }
  for (const Breakpoint& breakpoint : breakpoints) {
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
    if (!parse_location(left.substr(1, left.size() - 2).c_str(), &parsed.address)) return false;
    parsed.what = kConditionMemory;
  } else {
    for (int i = 0; i < static_cast<int>(std::size(kConditionRegisters)); ++i)
      if (left == kConditionRegisters[i]) parsed.what = i;
    if (parsed.what < 0) return false;
  }
  uint16_t value = 0;
  if (!parse_location(right.c_str(), &value)) return false;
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

int cmd_b(MonitorState&, Args args) {
  if (args[0] == nullptr) {
    list_breakpoints();
    return kStay;
  }
  uint16_t address = 0;
  if (!parse_location(args[0], &address)) return refuse("b", "not an address", args[0]);
  Condition condition;
  if (args[1] != nullptr) {
    if (std::strcmp(args[1], "if") != 0) return refuse("b", "if expected", args[1]);
    if (!parse_condition(args + 2, &condition))
      return refuse("b", "not a condition such as a==3 or [2200]!=0", args[2]);
  }
  if (const Breakpoint* known = breakpoint_at(static_cast<uint16_t>(address))) {
    std::printf("Breakpoint %d is already at %04X\n", known->number, static_cast<unsigned>(address));
    return kStay;
  }
  breakpoints.push_back({next_breakpoint_number++, static_cast<uint16_t>(address), 0, condition});
  m6502_set_watch(static_cast<uint16_t>(address),
                m6502_get_watch(static_cast<uint16_t>(address)) | kM6502WatchExecute);
  std::printf("Breakpoint %d at %04X", breakpoints.back().number, static_cast<unsigned>(address));
  if (condition.what >= 0) std::printf(" if %s", condition.text);
  std::printf("\n");
  return kStay;
}

int cmd_bl(MonitorState&, Args) {
  list_breakpoints();
  return kStay;
}

int cmd_bd(MonitorState&, Args args) {
  if (args[0] == nullptr) return refuse("bd", "a breakpoint number or * is needed", nullptr);
  if (std::strcmp(args[0], "*") == 0) {
    const std::vector<Breakpoint> gone = std::move(breakpoints);
    breakpoints.clear();
    for (const Breakpoint& breakpoint : gone) rearm(breakpoint.address);
    std::printf("All breakpoints deleted\n");
    return kStay;
  }
  char* end = nullptr;
  const long number = std::strtol(args[0], &end, 10);
  if (end == args[0] || *end != '\0') return refuse("bd", "not a breakpoint number", args[0]);
  for (auto it = breakpoints.begin(); it != breakpoints.end(); ++it) {
    if (it->number != number) continue;
    const Breakpoint gone = *it;
    breakpoints.erase(it);
    rearm(gone.address);
    std::printf("Breakpoint %d at %04X deleted\n", gone.number, static_cast<unsigned>(gone.address));
    return kStay;
  }
  return refuse("bd", "no such breakpoint", args[0]);
}

// ---------------------------------------------------------------------------
// Watchpoints and the stops on errors

// A range of addresses the CPU's reads or writes of which stop it; numbered
// for life as breakpoints are.
struct Watchpoint {
  int number;
  uint16_t low;
  uint16_t high;
  uint8_t kinds;  // kM6502WatchRead and/or kM6502WatchWrite
  unsigned hits;
};
std::vector<Watchpoint> watchpoints;
int next_watchpoint_number = 1;

// Stops at BRK, at a halting opcode and where the CPU runs into an address
// that holds no memory. They apply while someone debugs: once a session has
// opened, or from the start with the monitor.
bool error_stops = true;
bool debugging = false;

// The core's flags at one address, from every breakpoint and watchpoint and
// the empty-memory stop; set again whenever one of them changes.
void rearm(uint16_t address) {
  uint8_t kinds = m6502_get_watch(address) & kM6502WatchEmpty;
  if (breakpoint_at(address) != nullptr) kinds |= kM6502WatchExecute;
  for (const Watchpoint& watchpoint : watchpoints)
    if (watchpoint.low <= address && address <= watchpoint.high) kinds |= watchpoint.kinds;
  m6502_set_watch(address, kinds);
}

void rearm_range(uint16_t low, uint16_t high) {
  for (uint32_t address = low; address <= high; ++address) rearm(static_cast<uint16_t>(address));
}

// What holds memory may change with the cartridge's banks, so the map is
// taken again each time the CPU is let go.
void arm_error_stops() {
  const bool on = error_stops && debugging;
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
  if (watchpoints.empty()) {
    std::printf("No watchpoints\n");
    return;
  }
  for (const Watchpoint& watchpoint : watchpoints)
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
  if (!parse_location(text, &first)) return false;
  if (dash == nullptr)
    last = first;
  else if (!parse_location(dash + 1, &last) || last < first)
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

int cmd_w(MonitorState&, Args args) {
  if (args[0] == nullptr) {
    list_watchpoints();
    return kStay;
  }
  Watchpoint watchpoint{next_watchpoint_number, 0, 0, 0, 0};
  if (!parse_range(args[0], &watchpoint.low, &watchpoint.high))
    return refuse("w", "not an address or range", args[0]);
  if (!parse_watch_kind(args[1], &watchpoint.kinds)) return refuse("w", "not r, w or rw", args[1]);
  ++next_watchpoint_number;
  watchpoints.push_back(watchpoint);
  rearm_range(watchpoint.low, watchpoint.high);
  std::printf("Watchpoint %d at %s (%s)\n", watchpoint.number, range_text(watchpoint),
              watch_kind_name(watchpoint.kinds));
  return kStay;
}

int cmd_wl(MonitorState&, Args) {
  list_watchpoints();
  return kStay;
}

int cmd_wd(MonitorState&, Args args) {
  if (args[0] == nullptr) return refuse("wd", "a watchpoint number or * is needed", nullptr);
  if (std::strcmp(args[0], "*") == 0) {
    const std::vector<Watchpoint> gone = std::move(watchpoints);
    watchpoints.clear();
    for (const Watchpoint& watchpoint : gone) rearm_range(watchpoint.low, watchpoint.high);
    std::printf("All watchpoints deleted\n");
    return kStay;
  }
  char* end = nullptr;
  const long number = std::strtol(args[0], &end, 10);
  if (end == args[0] || *end != '\0') return refuse("wd", "not a watchpoint number", args[0]);
  for (auto it = watchpoints.begin(); it != watchpoints.end(); ++it) {
    if (it->number != number) continue;
    const Watchpoint gone = *it;
    watchpoints.erase(it);
    rearm_range(gone.low, gone.high);
    std::printf("Watchpoint %d at %s deleted\n", gone.number, range_text(gone));
    return kStay;
  }
  return refuse("wd", "no such watchpoint", args[0]);
}

int cmd_brk(MonitorState&, Args args) {
  if (args[0] != nullptr) {
    if (std::strcmp(args[0], "on") == 0)
      error_stops = true;
    else if (std::strcmp(args[0], "off") == 0)
      error_stops = false;
    else
      return refuse("brk", "on or off", args[0]);
  }
  std::printf("Stops at BRK, a halt or a jump where no memory is: %s\n", error_stops ? "on" : "off");
  return kStay;
}

// ---------------------------------------------------------------------------
// Registers

// One "name=value" of "reg", checked before anything changes.
struct RegisterSetting {
  const char* name;
  uint32_t max;
};
constexpr RegisterSetting kRegisters[] = {
    {"a", 0xFF}, {"x", 0xFF}, {"y", 0xFF}, {"s", 0xFF}, {"p", 0xFF}, {"pc", 0xFFFF},
};

void set_register(M6502Registers* r, const char* name, uint32_t value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  if (std::strcmp(name, "a") == 0) r->a = byte;
  if (std::strcmp(name, "p") == 0) r->p = byte;
  if (std::strcmp(name, "x") == 0) r->x = byte;
  if (std::strcmp(name, "y") == 0) r->y = byte;
  if (std::strcmp(name, "s") == 0) r->s = byte;
  if (std::strcmp(name, "pc") == 0) r->pc = static_cast<uint16_t>(value);
}

// Splits "name=value" into a known register and a value that fits it.
bool parse_register_setting(const char* word, const char** name, uint32_t* value) {
  const char* equals = std::strchr(word, '=');
  if (equals == nullptr) return false;
  const size_t length = static_cast<size_t>(equals - word);
  for (const RegisterSetting& reg : kRegisters) {
    if (std::strlen(reg.name) != length || std::strncmp(word, reg.name, length) != 0) continue;
    *name = reg.name;
    return parse_exact_hex(equals + 1, reg.max, value);
  }
  return false;
}

int cmd_reg(MonitorState&, Args args) {
  if (args[0] == nullptr) {
    print_step_display();
    return kStay;
  }
  const char* name = nullptr;
  uint32_t value = 0;
  for (Args arg = args; *arg != nullptr; ++arg)
    if (!parse_register_setting(*arg, &name, &value)) return refuse("reg", "not a register setting", *arg);
  M6502Registers registers = m6502_get_registers();
  for (Args arg = args; *arg != nullptr; ++arg) {
    parse_register_setting(*arg, &name, &value);
    set_register(&registers, name, value);
  }
  m6502_set_registers(registers);
  print_step_display();
  return kStay;
}

// ---------------------------------------------------------------------------
// Machine states

// Why the next session opens, printed once it has the terminal; empty when
// the user asked for it.
char stop_reason[96];

// A word of the line as it was typed: file names keep their capitals.
std::string typed_word(const MonitorState& st, const char* word) {
  if (st.line == nullptr || st.typed == nullptr) return word;
  return std::string(st.typed + (word - st.line), std::strlen(word));
}

int cmd_save(MonitorState& st, Args args) {
  if (args[0] == nullptr) return refuse("save", "needs a file name", nullptr);
  const std::string file = typed_word(st, args[0]);
  if (monitor_host.save_state == nullptr || monitor_host.save_state(file.c_str()) != 0) return kStay;
  std::printf("State saved to %s\n", file.c_str());
  return kStay;
}

// A movie is one unbroken run: a state taken into it would make a replay that
// no longer matches the recording.
bool movie_forbids(const char* command) {
  if (monitor_host.movie_active == nullptr || !monitor_host.movie_active()) return false;
  refuse(command, "no states are loaded while a movie records or plays", nullptr);
  return true;
}

int cmd_load(MonitorState& st, Args args) {
  if (movie_forbids("load")) return kStay;
  if (args[0] == nullptr) return refuse("load", "needs a file name", nullptr);
  const std::string file = typed_word(st, args[0]);
  if (monitor_host.load_state == nullptr || monitor_host.load_state(file.c_str()) != 0) return kStay;
  std::printf("State loaded from %s\n", file.c_str());
  print_step_display();
  return kStay;
}

void stop_trace();
extern FILE* trace_file;

// Going back by instructions.
uint64_t back_target = 0;      // the instruction count gone back to
size_t back_next_steps = 0;    // the first entry of free_steps still to take again
int64_t back_distance = 0;     // what "back i n" was asked, for the line that answers it
bool going_back = false;       // the frame loop runs to an instruction stop: no other stops

// Forgets the steps taken after the instruction gone back to: they are
// taken again, or not, from now on.
void forget_steps_after(uint64_t count) {
  while (!free_steps.empty() && free_steps.back().start >= count) free_steps.pop_back();
  if (!free_steps.empty() && free_steps.back().start + free_steps.back().count > count)
    free_steps.back().count = count - free_steps.back().start;
}

// Takes the steps due at the instruction count reached, then arms the stop
// at the next place steps were taken, or at the target. True once the target
// is reached.
bool advance_back() {
  for (;;) {
    const uint64_t now = m6502_instructions_run();
    if (now >= back_target) return true;
    if (back_next_steps < free_steps.size() && free_steps[back_next_steps].start <= now) {
      const FreeSteps& steps = free_steps[back_next_steps++];
      for (uint64_t i = 0; i < steps.count; ++i) m6502_step();
      continue;
    }
    const uint64_t stop = back_next_steps < free_steps.size() ? free_steps[back_next_steps].start : back_target;
    m6502_set_instruction_stop(stop);
    return false;
  }
}

void say_back() {
  std::snprintf(stop_reason, sizeof stop_reason, "Back %lld instruction%s, at frame %lld",
                static_cast<long long>(back_distance), back_distance == 1 ? "" : "s",
                static_cast<long long>(frames_run));
}

int cmd_back_instructions(Args args) {
  int64_t count = 0;
  if (args[0] == nullptr || !parse_count(args[0], &count)) return refuse("back i", "not a count", args[0]);
  const uint64_t now = m6502_instructions_run();
  const uint64_t distance = static_cast<uint64_t>(count);
  const int64_t to_run = distance <= now ? rewind_to_instruction(now - distance) : -1;
  if (to_run < 0) {
    std::printf("No state goes %llu instructions back (rewinding is off, or they ran before the "
                "oldest state held)\n", static_cast<unsigned long long>(distance));
    return kStay;
  }
  // A trace follows one course of time: the instructions run again are none of it.
  if (trace_file != nullptr) {
    stop_trace();
    std::printf("Trace ended\n");
  }
  back_distance = count;
  back_target = now - distance;
  forget_steps_after(back_target);
  const uint64_t from = m6502_instructions_run();
  back_next_steps = 0;
  while (back_next_steps < free_steps.size() && free_steps[back_next_steps].start < from) ++back_next_steps;
  if (advance_back()) {
    say_back();
    std::printf("%s\n", stop_reason);
    stop_reason[0] = '\0';
    print_step_display();
    return kStay;
  }
  going_back = true;
  run_to_armed = false;
  return leave_monitor();
}

// "back n": the machine n frame boundaries back, from the rewind ring; inside
// a frame its own start is the first of them. "back i n": n instructions back.
int cmd_back(MonitorState&, Args args) {
  if (movie_forbids("back")) return kStay;
  if (args[0] != nullptr && std::strcmp(args[0], "i") == 0) return cmd_back_instructions(args + 1);
  int64_t frames = 1;
  if (!parse_count(args[0], &frames)) return refuse("back", "not a count", args[0]);
  const int gone = rewind_back(static_cast<int>(std::min<int64_t>(frames, 1 << 20)));
  if (gone < 0) {
    std::printf("No states to go back to (rewinding is off, or the game has just started)\n");
    return kStay;
  }
  std::printf("Back %d frame%s, at frame %lld\n", gone, gone == 1 ? "" : "s",
              static_cast<long long>(frames_run));
  print_step_display();
  return kStay;
}

// ---------------------------------------------------------------------------
// The command table

// ---------------------------------------------------------------------------
// Trace

FILE* trace_file = nullptr;  // the trace being written; null: none
uint32_t trace_left = 0;      // instructions still to write; 0: no limit
uint32_t trace_written = 0;

void stop_trace() {
  m6502_set_trace_hook(nullptr);
  if (trace_file != nullptr) std::fclose(trace_file);
  trace_file = nullptr;
}

void trace_instruction(const M6502Registers& r) {
  format_instruction_line(r.pc);
  pad_listing_line();
  std::fprintf(trace_file, "%s A=%02X X=%02X Y=%02X S=%02X P=%02X frame %llx line %x\n", buf,
               static_cast<unsigned>(r.a), static_cast<unsigned>(r.x), static_cast<unsigned>(r.y),
               static_cast<unsigned>(r.s), static_cast<unsigned>(r.p),
               static_cast<unsigned long long>(frames_run), static_cast<unsigned>(maria.scanline));
  ++trace_written;
  if (trace_left != 0 && --trace_left == 0) stop_trace();
}

void trace_step() {
  if (trace_file == nullptr) return;
  trace_instruction(m6502_get_registers());
}

int cmd_trace(MonitorState& st, Args args) {
  if (args[0] == nullptr) return refuse("trace", "a file name or off is needed", nullptr);
  if (std::strcmp(args[0], "off") == 0) {
    stop_trace();
    std::printf("Trace off, %u instructions written\n", trace_written);
    return kStay;
  }
  uint32_t count = 0;
  if (args[1] != nullptr && (!parse_exact_hex(args[1], 0xFFFFFFFF, &count) || count == 0))
    return refuse("trace", "not a count", args[1]);
  const std::string file = typed_word(st, args[0]);
  stop_trace();
  trace_file = std::fopen(file.c_str(), "w");
  if (trace_file == nullptr) return refuse("trace", "cannot write", file.c_str());
  trace_left = count;
  trace_written = 0;
  m6502_set_trace_hook(trace_instruction);
  std::printf("Tracing into %s\n", file.c_str());
  return kStay;
}

// ---------------------------------------------------------------------------
// The display-list list at a glance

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

int cmd_dl(MonitorState&, Args args) {
  const std::vector<Zone> zones = current_zones();
  if (args[0] == nullptr) {
    for (size_t n = 0; n < zones.size(); ++n) show_zone(static_cast<unsigned>(n), zones[n]);
    return kStay;
  }
  char* end = nullptr;
  const long number = std::strtol(args[0], &end, 10);
  if (end == args[0] || *end != '\0' || number < 0 || number >= static_cast<long>(zones.size()))
    return refuse("dl", "no such zone", args[0]);
  show_zone(static_cast<unsigned>(number), zones[static_cast<size_t>(number)]);
  show_zone_headers(zones[static_cast<size_t>(number)]);
  return kStay;
}

int cmd_help(MonitorState&, Args);

int cmd_sym(MonitorState& st, Args args) {
  if (args[0] == nullptr) {
    std::printf("%d symbols\n", symbols_count());
    return kStay;
  }
  const std::string file = typed_word(st, args[0]);
  if (monitor_load_symbols(file.c_str()) < 0) return refuse("sym", "no symbols read from", file.c_str());
  return kStay;
}

struct Command {
  const char* name;
  int (*run)(MonitorState& st, Args args);
  const char* help;  // the line "h" prints; null for a second name of a command
};

constexpr Command kCommands[] = {
    {"s", cmd_step, "s\t\t  Step\n"},
    {"quit", cmd_quit, "quit              Exit emulator\n"},
    {"mm", cmd_mm, "mm [addr] [dat]\t  Modify memory. addr=address, dat=data\n"},
    {"md", cmd_md, "md [addr]         Show memory. addr=Starting address\n"},
    {"dis", cmd_dis, "dis [addr]        Disassemble memory.\n"},
    {"r", cmd_r, "r [addr]          Run to address.\n"},
    {"go", cmd_go, "go [n]            Run n instructions\n"},
    {"bank", cmd_bank, "bank              Show the cartridge banks in use\n"},
    {"g", cmd_g, "g                 Run until a breakpoint, a watchpoint or F12\n"},
    {"n", cmd_next, "n                 Step, over a subroutine that JSR calls\n"},
    {"out", cmd_out, "out               Run until the subroutine or handler returns\n"},
    {"frame", cmd_frame, "frame [n]         Run to the start of the next frame (n frames)\n"},
    {"line", cmd_line, "line [n]          Run to the start of the next scanline (n lines)\n"},
    {"b", cmd_b, "b [addr]          Set a breakpoint at addr; without addr, list them\n"},
    {"bl", cmd_bl, "bl                List the breakpoints with their hit counts\n"},
    {"bd", cmd_bd, "bd n|*            Delete breakpoint n, or all of them\n"},
    {"w", cmd_w, "w addr[-addr] [r|w|rw]  Stop after a read or write there (w if not said)\n"},
    {"wl", cmd_wl, "wl                List the watchpoints with their hit counts\n"},
    {"wd", cmd_wd, "wd n|*            Delete watchpoint n, or all of them\n"},
    {"brk", cmd_brk, "brk [on|off]      Stop at BRK, a halt or a jump where no memory is\n"},
    {"reg", cmd_reg, "reg [r=v ...]     Set registers a, x, y, s, p, pc (hex) and show them\n"},
    {"disall", cmd_disall, "disall            Disassemble 4000-FFF9 into k7800.src\n"},
    {"maria", cmd_maria, "maria             Show the MARIA registers and palettes\n"},
    {"dll", cmd_dll, "dll               Write the display-list list and its lists to dll.txt\n"},
    {"save", cmd_save, "save FILE         Save the machine's state into FILE\n"},
    {"load", cmd_load, "load FILE         Load the machine's state from FILE\n"},
    {"dl", cmd_dl, "dl [zone]         List the zones of the display-list list, or one zone's headers\n"},
    {"trace", cmd_trace, "trace FILE [n]|off  Write each instruction run into FILE (n of them)\n"},
    {"sym", cmd_sym, "sym [FILE]        Read labels from a dasm symbol file or listing\n"},
    {"?label", nullptr, "?label            Show the value of a label\n"},
    {"back", cmd_back, "back [n]          Go back n frames (hex, 1 if not said)\n"
                       "back i n          Go back n instructions (hex)\n"},
    {"h", cmd_help, "h, ?, help        List the commands\n"},
    {"?", cmd_help, nullptr},
    {"help", cmd_help, nullptr},
};

int cmd_help(MonitorState&, Args) {
  for (const Command& command : kCommands)
    if (command.help != nullptr) std::printf("%s", command.help);
  return kStay;
}

int run_command(MonitorState& st, char* line) {
  const char* words[kMaxWords + 1];
  if (split_words(line, words) == 0) return kStay;
  for (const Command& command : kCommands) {
    if (command.run != nullptr && std::strcmp(words[0], command.name) == 0)
      return command.run(st, words + 1);
  }
  if (words[0][0] == '?') {
    uint16_t value = 0;
    if (!parse_label(words[0] + 1, &value)) return refuse("?", "no such label", words[0] + 1);
    std::printf("%s = %04X\n", words[0] + 1, static_cast<unsigned>(value));
    return kStay;
  }
  command_failed = true;
  std::printf("Unknown command: %s (h lists the commands)\n", words[0]);
  return kStay;
}

}  // namespace

// ---------------------------------------------------------------------------
// Displays

uint16_t draw_asm(uint16_t address) {
  for (int i = 0; i < kListingInstructions; ++i) {
    print_label_line(stdout, address);
    format_instruction_line(address);
    pad_listing_line();
    std::printf("%s\n", buf);
    address = next_instruction(address);
  }
  return address;
}

void dis_all() {
  // The interrupt vectors at 0xFFFA-0xFFFF are data, never an instruction.
  constexpr uint32_t kCartridgeStart = 0x4000;
  constexpr uint32_t kLastInstruction = 0xFFF9;
  FILE* file = open_listing_file("k7800.src");
  if (file == nullptr) return;
  for (uint32_t address = kCartridgeStart; address <= kLastInstruction;) {
    const uint16_t at = static_cast<uint16_t>(address);
    print_label_line(file, at);
    format_instruction_line(at);
    pad_listing_line();
    std::fprintf(file, "%s\n", buf);
    address += static_cast<uint32_t>(instruction_length(at));
  }
  std::fclose(file);
}

uint16_t display_mem(uint16_t address) {
  constexpr int kRows = 20;
  constexpr int kBytesPerRow = 8;
  for (int row = 0; row < kRows; ++row) {
    std::printf("%04x: ", static_cast<unsigned>(address));
    for (int i = 0; i < kBytesPerRow; ++i) {
      std::printf("%02x ", static_cast<unsigned>(m6502_bus_read(address)));
      address = static_cast<uint16_t>(address + 1);
    }
    std::printf("\n");
  }
  return address;
}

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

void show_dll() {
  FILE* file = open_listing_file("dll.txt");
  if (file == nullptr) return;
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
  std::fclose(file);
}

int debugger() {
  MonitorState st;
  char inp[80];
  print_step_display();
  for (;;) {
    cprintf("> ");
    // The end of input ends the session as "quit" does, so that a script
    // piped into the monitor finishes by itself.
    const int got = console_getline(inp, sizeof inp);
    if (got == kConsoleLineEnd) return 1;
    // A command cut to fit would be some other command: it is refused whole.
    if (got == kConsoleLineTooLong) {
      cprintf("Line too long (at most %d characters), ignored\n", static_cast<int>(sizeof inp) - 1);
      command_failed = true;
      continue;
    }
    char typed[sizeof inp];
    std::memcpy(typed, inp, sizeof inp);
    to_lower(inp);
    st.line = inp;
    st.typed = typed;
    if (inp[0] == '\0') {
      continue_listing(st);
      continue;
    }
    const int result = run_command(st, inp);
    st.line = st.typed = nullptr;
    if (result != kStay) return result;
  }
}

namespace {

// A session; after "r addr" the CPU runs on to addr, past an instruction it
// is stopped on there; after "g" it runs until something stops it.
bool run_failed = false;  // a halt ended a run that had no monitor to open

int monitor_session() {
  debugging = true;
  ++session_number;
  going_back = false;
  frames_to_run = 0;
  lines_to_run = 0;
  machine_scanline_events = false;
  m6502_set_return_stop(kNoReturnStop);
  m6502_set_instruction_stop(kNoInstructionStop);
  // What the program logged up to the stop is in the file while we look.
  flush_error_log();
  if (monitor_host.enter != nullptr) monitor_host.enter();
  if (stop_reason[0] != '\0') std::printf("%s\n", stop_reason);
  stop_reason[0] = '\0';
  run_to_armed = false;
  if (debugger() == 1) return kMachineQuit;
  arm_error_stops();
  if (!run_to_armed) {
    m6502_set_breakpoint(kNoBreakpoint);
    return kMachineRun;
  }
  if (m6502_get_registers().pc == run_to) monitor_step();
  m6502_set_breakpoint(run_to);
  return kMachineRun;
}

// The line that says why the monitor opened at a breakpoint of the user's.
// False when the breakpoint's condition does not hold: the game runs on.
bool report_breakpoint(uint16_t address) {
  Breakpoint* breakpoint = breakpoint_at(address);
  if (breakpoint == nullptr) return true;  // the stop that "r" asked for
  if (!condition_holds(breakpoint->condition)) return false;
  ++breakpoint->hits;
  std::snprintf(stop_reason, sizeof stop_reason, "Breakpoint %d at %04X", breakpoint->number,
                static_cast<unsigned>(address));
  return true;
}

void report_watchpoint(const M6502WatchHit& hit) {
  for (Watchpoint& watchpoint : watchpoints) {
    if (hit.address < watchpoint.low || hit.address > watchpoint.high) continue;
    if ((watchpoint.kinds & hit.kind) == 0) continue;
    ++watchpoint.hits;
    const unsigned at = hit.address;
    const unsigned pc = hit.pc;
    if (hit.kind == kM6502WatchWrite)
      std::snprintf(stop_reason, sizeof stop_reason, "Watchpoint %d at %04X: %04X wrote %02X, was %02X",
                    watchpoint.number, at, pc, static_cast<unsigned>(hit.value),
                    static_cast<unsigned>(hit.before));
    else
      std::snprintf(stop_reason, sizeof stop_reason, "Watchpoint %d at %04X: %04X read %02X",
                    watchpoint.number, at, pc, static_cast<unsigned>(hit.value));
    return;
  }
}

// A halting opcode opens the monitor for whoever is debugging, and, when no
// one is, the window's user; a run without a window ends, saying why.
int stop_at_halt(uint16_t address) {
  std::snprintf(stop_reason, sizeof stop_reason, "CPU halted on opcode %02X at %04X",
                static_cast<unsigned>(cart_cpu_view(address)), static_cast<unsigned>(address));
  if (debugging && !error_stops) {
    stop_reason[0] = '\0';
    return kMachineRun;
  }
  if (!debugging && monitor_host.headless) {
    std::fprintf(stderr, "%s\n", stop_reason);
    stop_reason[0] = '\0';
    run_failed = true;
    return kMachineQuit;
  }
  return monitor_session();
}

int monitor_event(MachineEvent event, uint16_t address) {
  const unsigned at = address;
  // Running again to an instruction gone back to, the stops on the way were
  // seen the first time.
  if (going_back && event != MachineEvent::kInstructionStop && event != MachineEvent::kHalt)
    return kMachineRun;
  switch (event) {
    case MachineEvent::kFrameBoundary:
      if (monitor_host.stop_requested != nullptr && monitor_host.stop_requested()) stop_pending = true;
      if (frames_to_run > 0 && --frames_to_run == 0) stop_pending = true;
      if (lines_to_run > 0 && --lines_to_run == 0) stop_pending = true;
      if (!stop_pending) return kMachineRun;
      stop_pending = false;
      return monitor_session();
    case MachineEvent::kBreakpoint:
      if (!report_breakpoint(address)) return kMachineRun;
      return monitor_session();
    case MachineEvent::kWatchpoint:
      report_watchpoint(machine_watch_hit);
      return monitor_session();
    case MachineEvent::kBrk:
      std::snprintf(stop_reason, sizeof stop_reason, "BRK at %04X", at);
      return monitor_session();
    case MachineEvent::kNoMemory:
      std::snprintf(stop_reason, sizeof stop_reason, "From %04X to %04X, where no ROM or RAM is",
                    static_cast<unsigned>(machine_watch_hit.pc), at);
      return monitor_session();
    case MachineEvent::kHalt:
      return stop_at_halt(address);
    case MachineEvent::kReturned:
      return monitor_session();
    case MachineEvent::kScanlineBoundary:
      if (lines_to_run > 0 && --lines_to_run == 0) return monitor_session();
      return kMachineRun;
    case MachineEvent::kInstructionStop:
      if (!going_back || !advance_back()) return kMachineRun;
      say_back();
      return monitor_session();
  }
  return kMachineRun;
}

}  // namespace

void install_monitor(const MonitorHost& host, bool stop_at_start) {
  monitor_host = host;
  stop_pending = stop_at_start;
  debugging = stop_at_start;
  run_failed = false;
  command_failed = false;
  machine_event_hook = monitor_event;
  arm_error_stops();
}

int monitor_exit_status() { return run_failed || command_failed ? 1 : 0; }

int monitor_load_symbols(const char* path) {
  const int count = symbols_load(path);
  if (count >= 0) std::printf("%d symbols read from %s\n", count, path);
  return count;
}
