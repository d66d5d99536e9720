// The commands that let the CPU run: single steps taken by the monitor
// itself (s, go, the JSR of n), and runs of the frame loop until something
// stops it (r, g, out, frame, line). A session, whatever opens it, ends the
// wait of the last one.
#include <cstdint>
#include <cstdio>

#include "machine/cart.h"
#include "machine/m6502.h"
#include "machine/vmachine.h"
#include "monitor/monitor_internal.h"

namespace {

// A trace also takes the instructions the monitor's steps run.
void step_once() {
  trace_current_instruction();
  take_monitor_step();
  show_cpu_state();
}

}  // namespace

int cmd_step(Session&, Args) {
  step_once();
  return kStay;
}

int cmd_go(Session& session, Args args) {
  if (args[0] == nullptr) return refuse("go", "a count is needed", nullptr);
  uint32_t count = 0;
  if (!parse_exact_hex(args[0], 0xFFFF, &count) || count == 0) return refuse("go", "not a count", args[0]);
  session.address = static_cast<uint16_t>(count);
  for (unsigned i = 0; i < count; ++i) step_once();
  return kStay;
}

// Runs on until the subroutine or handler running now returns. With fewer
// than two bytes on the stack no RTS or RTI can leave S above where it is:
// the code running now was called by nothing, and the wait would never end.
int cmd_out(Session&, Args) {
  const uint8_t s = m6502_get_registers().s;
  if (s >= 0xFE) return refuse("out", "nothing to return from: the stack is empty", nullptr);
  m6502_set_return_stop(s);
  monitor.run_to_armed = false;
  return leave_monitor();
}

// A JSR runs with its subroutine, whatever that calls and however long it
// waits for the screen; any other instruction is one step.
int cmd_next(Session& session, Args args) {
  constexpr uint8_t kJsr = 0x20;
  if (cart_cpu_view(m6502_get_registers().pc) != kJsr) return cmd_step(session, args);
  trace_current_instruction();
  take_monitor_step();
  return cmd_out(session, args);
}

int cmd_frame(Session&, Args args) {
  if (!parse_count(args[0], &monitor.frames_to_run)) return refuse("frame", "not a count", args[0]);
  monitor.run_to_armed = false;
  return leave_monitor();
}

int cmd_line(Session&, Args args) {
  if (!parse_count(args[0], &monitor.lines_to_run)) return refuse("line", "not a count", args[0]);
  machine_scanline_events = true;
  monitor.run_to_armed = false;
  return leave_monitor();
}

int cmd_r(Session& session, Args args) {
  if (args[0] == nullptr) return refuse("r", "an address is needed", nullptr);
  if (!parse_address(args[0], &session.address)) return refuse("r", "not an address", args[0]);
  monitor.run_to = session.address;
  monitor.run_to_armed = true;
  return leave_monitor();
}

int cmd_g(Session&, Args) {
  monitor.run_to_armed = false;
  return leave_monitor();
}
