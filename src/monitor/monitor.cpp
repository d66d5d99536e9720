// The monitor's sessions: the events of the frame loop that open one, the
// command loop on the terminal, and the table of commands, which the other
// files of src/monitor carry out (see monitor_internal.h).
#include "monitor/monitor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/console.h"
#include "log/error_log.h"
#include "machine/m6502.h"
#include "machine/vmachine.h"
#include "monitor/monitor_internal.h"
#include "monitor/symbols.h"

Monitor monitor;

namespace {

int cmd_quit(Session&, Args) { return kQuit; }

int cmd_sym(Session& session, Args args) {
  if (args[0] == nullptr) {
    std::printf("%d symbols\n", symbols_count());
    return kStay;
  }
  const std::string file = typed_word(session, args[0]);
  if (monitor_load_symbols(file.c_str()) < 0) return refuse("sym", "no symbols read from", file.c_str());
  return kStay;
}

int cmd_help(Session&, Args);

struct Command {
  const char* name;
  int (*run)(Session& session, Args args);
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

int cmd_help(Session&, Args) {
  for (const Command& command : kCommands)
    if (command.help != nullptr) std::printf("%s", command.help);
  return kStay;
}

int run_command(Session& session, char* line) {
  const char* words[kMaxWords + 1];
  if (split_words(line, words) == 0) return kStay;
  for (const Command& command : kCommands) {
    if (command.run != nullptr && std::strcmp(words[0], command.name) == 0)
      return command.run(session, words + 1);
  }
  if (words[0][0] == '?') {
    uint16_t value = 0;
    if (!parse_label(words[0] + 1, &value)) return refuse("?", "no such label", words[0] + 1);
    std::printf("%s = %04X\n", words[0] + 1, static_cast<unsigned>(value));
    return kStay;
  }
  monitor.command_failed = true;
  std::printf("Unknown command: %s (h lists the commands)\n", words[0]);
  return kStay;
}

int monitor_event(MachineEvent event, uint16_t address) {
  const unsigned at = address;
  // Running again to an instruction gone back to, the stops on the way were
  // seen the first time.
  if (monitor.going_back && event != MachineEvent::kInstructionStop && event != MachineEvent::kHalt)
    return kMachineRun;
  switch (event) {
    case MachineEvent::kFrameBoundary:
      if (monitor.host.stop_requested != nullptr && monitor.host.stop_requested()) monitor.stop_pending = true;
      if (monitor.frames_to_run > 0 && --monitor.frames_to_run == 0) monitor.stop_pending = true;
      if (monitor.lines_to_run > 0 && --monitor.lines_to_run == 0) monitor.stop_pending = true;
      if (!monitor.stop_pending) return kMachineRun;
      monitor.stop_pending = false;
      return open_session();
    case MachineEvent::kBreakpoint:
      if (!stop_at_breakpoint(address)) return kMachineRun;
      return open_session();
    case MachineEvent::kWatchpoint:
      report_watchpoint_hit(machine_watch_hit);
      return open_session();
    case MachineEvent::kBrk:
      std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "BRK at %04X", at);
      return open_session();
    case MachineEvent::kNoMemory:
      std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "From %04X to %04X, where no ROM or RAM is",
                    static_cast<unsigned>(machine_watch_hit.pc), at);
      return open_session();
    case MachineEvent::kHalt:
      return stop_at_halt(address);
    case MachineEvent::kReturned:
      return open_session();
    case MachineEvent::kScanlineBoundary:
      if (monitor.lines_to_run > 0 && --monitor.lines_to_run == 0) return open_session();
      return kMachineRun;
    case MachineEvent::kInstructionStop:
      if (!monitor.going_back || !arrive_back()) return kMachineRun;
      return open_session();
  }
  return kMachineRun;
}

}  // namespace

int refuse(const char* command, const char* what, const char* word) {
  monitor.command_failed = true;
  if (word != nullptr)
    std::printf("%s: %s: %s\n", command, what, word);
  else
    std::printf("%s: %s\n", command, what);
  return kStay;
}

int leave_monitor() {
  if (monitor.host.leave != nullptr) monitor.host.leave();
  return kRunOn;
}

int monitor_command_loop() {
  Session session;
  char line[80];
  show_cpu_state();
  for (;;) {
    cprintf("> ");
    // The end of input ends the session as "quit" does, so that a script
    // piped into the monitor finishes by itself.
    const int got = console_getline(line, sizeof line);
    if (got == kConsoleLineEnd) return kQuit;
    // A command cut to fit would be some other command: it is refused whole.
    if (got == kConsoleLineTooLong) {
      cprintf("Line too long (at most %d characters), ignored\n", static_cast<int>(sizeof line) - 1);
      monitor.command_failed = true;
      continue;
    }
    char typed[sizeof line];
    std::memcpy(typed, line, sizeof line);
    to_lower(line);
    session.line = line;
    session.typed = typed;
    if (line[0] == '\0') {
      continue_listing(session);
      continue;
    }
    const int result = run_command(session, line);
    session.line = session.typed = nullptr;
    if (result != kStay) return result;
  }
}

// After "r addr" the CPU runs on to addr, past an instruction it is stopped
// on there; after "g" it runs until something stops it.
int open_session() {
  monitor.debugging = true;
  ++monitor.session_number;
  monitor.going_back = false;
  monitor.frames_to_run = 0;
  monitor.lines_to_run = 0;
  machine_scanline_events = false;
  m6502_set_return_stop(kNoReturnStop);
  m6502_set_instruction_stop(kNoInstructionStop);
  // What the program logged up to the stop is in the file while we look.
  flush_error_log();
  if (monitor.host.enter != nullptr) monitor.host.enter();
  if (monitor.stop_reason[0] != '\0') std::printf("%s\n", monitor.stop_reason);
  monitor.stop_reason[0] = '\0';
  monitor.run_to_armed = false;
  if (monitor_command_loop() == kQuit) return kMachineQuit;
  arm_error_stops();
  if (!monitor.run_to_armed) {
    m6502_set_breakpoint(kNoBreakpoint);
    return kMachineRun;
  }
  if (m6502_get_registers().pc == monitor.run_to) take_monitor_step();
  m6502_set_breakpoint(monitor.run_to);
  return kMachineRun;
}

void install_monitor(const MonitorHost& host, bool stop_at_start) {
  monitor.host = host;
  monitor.stop_pending = stop_at_start;
  monitor.debugging = stop_at_start;
  monitor.run_failed = false;
  monitor.command_failed = false;
  machine_event_hook = monitor_event;
  arm_error_stops();
}

int monitor_exit_status() { return monitor.run_failed || monitor.command_failed ? 1 : 0; }

int monitor_load_symbols(const char* path) {
  const int count = symbols_load(path);
  if (count >= 0) std::printf("%d symbols read from %s\n", count, path);
  return count;
}
