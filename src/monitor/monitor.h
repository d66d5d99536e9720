// The monitor: a line-oriented debugger for the emulated 6502, run on the
// terminal while the emulation is paused. It reads the machine through the
// CPU core (m6502_bus_read/m6502_bus_write, the register accessors) and the
// chips' own views, never through the host: what it needs of the desktop
// program comes through MonitorHost.
#pragma once

// What the monitor asks of the layers around it; start-up fills it in. A
// null function is skipped.
struct MonitorHost {
  void (*enter)() = nullptr;           // before a session: the terminal takes over
  void (*leave)() = nullptr;           // after "r": back to the game
  bool (*stop_requested)() = nullptr;  // asked at every frame boundary: the user wants the monitor
  bool headless = false;               // no window: a halt nobody debugs ends the run
  int (*save_state)(const char* path) = nullptr;  // "save FILE": 0, or 1 after saying why
  int (*load_state)(const char* path) = nullptr;  // "load FILE": 0, or 1 after saying why
  bool (*movie_active)() = nullptr;    // a movie records or plays: "load" and "back" refuse
};

// Makes the monitor the machine's event listener (machine_event_hook): a
// session opens at a breakpoint, and at a frame boundary when the host asks
// for one or, with `stop_at_start`, at the first. "quit" there ends the frame
// loop; "r addr" runs on to addr. Once a session has opened (or from the
// start with `stop_at_start`) a BRK, a halting opcode and a jump to an
// address that holds no memory open one too, unless "brk off" said
// otherwise. Before that a halt opens one, or without a window ends the run
// with the reason on standard error.
void install_monitor(const MonitorHost& host, bool stop_at_start);

// Reads the program's labels from a dasm symbol file or listing, which then
// stand for addresses in the monitor's input and displays; says how many.
// Returns that count, or -1 when the file holds none (then nothing changes
// but that the old labels are gone).
int monitor_load_symbols(const char* path);

// 1 when a halt ended a run that had no monitor to open, or a command of
// the monitor's failed (unknown, or refused its arguments); else 0.
int monitor_exit_status();
