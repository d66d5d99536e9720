#include "monitor/debug.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/console.h"
#include "machine/cart.h"
#include "machine/m6502.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "monitor/misc.h"

uint16_t run_to = 0;

namespace {

MonitorHost monitor_host;
bool stop_pending = false;  // a session opens at the next frame boundary

// The line buffer in which instruction lines are formatted.
char buf[256];

constexpr int kListingLineWidth = 28;
constexpr int kHexBase = 1;

// ---------------------------------------------------------------------------
// Displays

void format_instruction_line(uint16_t address) {
  // The two formatters keep separate static buffers, so both results can be
  // used in one call.
  std::snprintf(buf, sizeof buf, "%04X %s  %s", static_cast<unsigned>(address),
                sprint_ophex(address), sprint_opcode(address, kHexBase));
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

// The MARIA register copies that the write handler leaves in the image.
constexpr uint16_t kBackgrnd = 0x20;
constexpr uint16_t kDpph = 0x2C;
constexpr uint16_t kDppl = 0x30;
constexpr uint16_t kCharbase = 0x34;
constexpr uint16_t kCtrl = 0x3C;
constexpr int kPalettes = 8;

// MARIA's view: the display lists and graphics as the renderer reads them.
uint8_t image_at(uint32_t address) { return cart_maria_view(static_cast<uint16_t>(address)); }

// Display-list list entries and display-list headers, as MARIA reads them.
constexpr int kDllEntryBytes = 3;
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
};

constexpr int kListingInstructions = 21;
constexpr int kMaxWords = 3;  // a command and its two arguments at most
constexpr int kStay = -1;     // a command result that keeps the monitor running

void show_banks() {
  char text[96];
  cart_describe_banks(text, sizeof text);
  std::printf("Cartridge: %s\n", text);
}

void print_step_display() {
  m6502GetContext(psCpu1);
  format_instruction_line(psCpu1->m6502pc);
  std::printf("%s\n", buf);
  std::printf("A=$%02x ", psCpu1->m6502af & 0xFFu);
  std::printf("X=$%02x ", static_cast<unsigned>(psCpu1->m6502x));
  std::printf("Y=$%02x ", static_cast<unsigned>(psCpu1->m6502y));
  std::printf("S=$%02x ", static_cast<unsigned>(psCpu1->m6502af >> 8));
  std::printf("  PC=$%04x  SP=$%02x\n", static_cast<unsigned>(psCpu1->m6502pc),
              static_cast<unsigned>(psCpu1->m6502s));
  // What the CPU sees at 0x4000-0xFFFF depends on the banks that are in.
  if (cart_header.mapper != kMapperFlat) show_banks();
}

void step_once() {
  m6502step();
  print_step_display();
}

void print_help() {
  std::printf("s\t\t  Step\n");
  std::printf("quit              Exit emulator\n");
  std::printf("mm [addr] [dat]\t  Modify memory. addr=address, dat=data\n");
  std::printf("md [addr]         Show memory. addr=Starting address\n");
  std::printf("dis [addr]        Disassemble memory.\n");
  std::printf("r [addr]          Run to address.\n");
  std::printf("go [n]            Run n instructions\n");
  std::printf("bank              Show the cartridge banks in use\n");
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

bool parse_address(const char* word, uint16_t* address) {
  uint32_t value = 0;
  if (!parse_hex(word, &value)) return false;
  *address = static_cast<uint16_t>(value);
  return true;
}

void to_lower(char* line) {
  for (; *line != '\0'; ++line) *line = static_cast<char>(std::tolower(static_cast<unsigned char>(*line)));
}

// Splits `line` in place at spaces; runs of spaces count as one. Returns the
// number of words kept (at most kMaxWords; later words are ignored).
int split_words(char* line, const char* words[kMaxWords]) {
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
  for (int i = count; i < kMaxWords; ++i) words[i] = nullptr;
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

int cmd_dis(MonitorState& st, const char* arg1, const char*) {
  uint16_t address = 0;
  if (parse_address(arg1, &address)) list_instructions(st, address);
  return kStay;
}

int cmd_mm(MonitorState& st, const char* arg1, const char* arg2) {
  parse_address(arg1, &st.ad);
  uint32_t data = 0;
  if (parse_hex(arg2, &data)) st.dat = static_cast<int32_t>(data);
  debug_write(st.ad, static_cast<uint8_t>(st.dat & 0xFF));
  return kStay;
}

int cmd_md(MonitorState& st, const char* arg1, const char*) {
  parse_address(arg1, &st.ad);
  st.last_adr = display_mem(st.ad);
  st.last_cmd = kMemListing;
  std::printf("\n");
  return kStay;
}

int cmd_r(MonitorState& st, const char* arg1, const char*) {
  if (!parse_address(arg1, &st.ad)) return kStay;
  run_to = st.ad;
  if (monitor_host.leave != nullptr) monitor_host.leave();
  return 0;
}

int cmd_go(MonitorState& st, const char* arg1, const char*) {
  if (!parse_address(arg1, &st.ad)) return kStay;
  for (unsigned i = 0; i < st.ad; ++i) step_once();
  return kStay;
}

int cmd_step(MonitorState&, const char*, const char*) {
  step_once();
  return kStay;
}

int cmd_help(MonitorState&, const char*, const char*) {
  print_help();
  return kStay;
}

int cmd_quit(MonitorState&, const char*, const char*) { return 1; }

int cmd_disall(MonitorState&, const char*, const char*) {
  dis_all();
  return kStay;
}

int cmd_maria(MonitorState&, const char*, const char*) {
  show_maria_registers();
  return kStay;
}

int cmd_bank(MonitorState&, const char*, const char*) {
  show_banks();
  return kStay;
}

int cmd_dll(MonitorState&, const char*, const char*) {
  show_dll();
  return kStay;
}

struct Command {
  const char* name;
  int (*run)(MonitorState& st, const char* arg1, const char* arg2);
};

constexpr Command kCommands[] = {
    {"h", cmd_help},
    {"?", cmd_help},
    {"help", cmd_help},
    {"s", cmd_step},
    {"quit", cmd_quit},
    {"disall", cmd_disall},
    {"dis", cmd_dis},
    {"mm", cmd_mm},
    {"r", cmd_r},
    {"go", cmd_go},
    {"maria", cmd_maria},
    {"md", cmd_md},
    {"dll", cmd_dll},
    {"bank", cmd_bank},
};

int run_command(MonitorState& st, char* line) {
  const char* words[kMaxWords];
  if (split_words(line, words) == 0) return kStay;
  for (const Command& command : kCommands) {
    if (std::strcmp(words[0], command.name) == 0) return command.run(st, words[1], words[2]);
  }
  return kStay;  // an unknown word is ignored without a message
}

}  // namespace

// ---------------------------------------------------------------------------
// Displays

uint16_t draw_asm(uint16_t address) {
  for (int i = 0; i < kListingInstructions; ++i) {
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
      std::printf("%02x ", static_cast<unsigned>(debug_read(address)));
      address = static_cast<uint16_t>(address + 1);
    }
    std::printf("\n");
  }
  return address;
}

void show_maria_registers() {
  std::printf("BACKGRND: %02X  DPPH: %02X  DPPL: %02X  ", image_at(kBackgrnd), image_at(kDpph),
              image_at(kDppl));
  std::printf("CHARBASE: %02X  CTRL: %02X\n", image_at(kCharbase), image_at(kCtrl));
  std::printf("    C1  C2  C3\n");
  for (int n = 0; n < kPalettes; ++n) {
    const uint16_t colours = static_cast<uint16_t>(kBackgrnd + 1 + 4 * n);
    std::printf("P%d: %02X %02X %02X\n", n, image_at(colours), image_at(colours + 1),
                image_at(colours + 2));
  }
}

void show_dll() {
  FILE* file = open_listing_file("dll.txt");
  if (file == nullptr) return;
  uint16_t entry = static_cast<uint16_t>((image_at(kDpph) << 8) | image_at(kDppl));
  unsigned line = 0;
  while (line <= kLastScanlineCounted) {
    const uint8_t control = image_at(entry);
    const unsigned offset = control & 0x0Fu;
    const uint16_t list = static_cast<uint16_t>((image_at(entry + 1) << 8) | image_at(entry + 2));
    std::fprintf(file, "Lines %x-%x:", line, line + offset);
    std::fprintf(file, "ADDR: %x  DMA: %x  DLI:%x\n ", static_cast<unsigned>(list),
                 (control >> 5) & 0x03u, control & 0x80u);
    write_display_list(file, list);
    line += offset + 1;
    entry = static_cast<uint16_t>(entry + kDllEntryBytes);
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
    if (!console_getline(inp, sizeof inp)) return 1;
    to_lower(inp);
    if (inp[0] == '\0') {
      continue_listing(st);
      continue;
    }
    const int result = run_command(st, inp);
    if (result != kStay) return result;
  }
}

namespace {

// A session; after "r addr" the CPU runs on to addr, past an instruction it
// is stopped on there.
int monitor_session() {
  if (monitor_host.enter != nullptr) monitor_host.enter();
  if (debugger() == 1) return kMachineQuit;
  m6502GetContext(psCpu1);
  if (psCpu1->m6502pc == run_to) m6502step();
  m6502SetBreakpoint(run_to);
  return kMachineRun;
}

int monitor_event(MachineEvent event, uint16_t) {
  switch (event) {
    case MachineEvent::kFrameBoundary:
      if (monitor_host.stop_requested != nullptr && monitor_host.stop_requested()) stop_pending = true;
      if (!stop_pending) return kMachineRun;
      stop_pending = false;
      return monitor_session();
    case MachineEvent::kBreakpoint:
    case MachineEvent::kWatchpoint:
      return monitor_session();
    case MachineEvent::kHalt:
      break;
  }
  return kMachineRun;
}

}  // namespace

void install_monitor(const MonitorHost& host, bool stop_at_start) {
  monitor_host = host;
  stop_pending = stop_at_start;
  machine_event_hook = monitor_event;
}
