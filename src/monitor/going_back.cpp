// Machine states and going back in time: "save" and "load" through the host,
// "back n" by frames from the rewind ring, and "back i n" by instructions,
// which runs the frame loop again from a state and takes the monitor's own
// steps again where they were taken.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/m6502.h"
#include "machine/rewind.h"
#include "machine/vmachine.h"
#include "monitor/monitor_internal.h"

namespace {

// The monitor's own steps (s, go, n's first) run outside the frame loop and
// take none of its time, so the machine's course depends on where they were
// taken. Going back by instructions runs the frame loop again from a state
// and takes these steps again where they were taken the first time.
struct FreeSteps {
  uint64_t start;   // the CPU's instruction count before the first of them
  uint64_t count;
  int session;      // the session that took them
};

struct GoingBack {
  std::vector<FreeSteps> free_steps;  // oldest first
  uint64_t target = 0;      // the instruction count gone back to
  size_t next_steps = 0;    // the first entry of free_steps still to take again
  int64_t distance = 0;     // what "back i n" was asked, for the line that answers it
};
GoingBack back_in_time;

// A movie is one unbroken run: a state taken into it would make a replay that
// no longer matches the recording.
bool movie_forbids(const char* command) {
  if (monitor.host.movie_active == nullptr || !monitor.host.movie_active()) return false;
  refuse(command, "no states are loaded while a movie records or plays", nullptr);
  return true;
}

// Forgets the steps taken after the instruction gone back to: they are
// taken again, or not, from now on.
void forget_steps_after(uint64_t count) {
  std::vector<FreeSteps>& steps = back_in_time.free_steps;
  while (!steps.empty() && steps.back().start >= count) steps.pop_back();
  if (!steps.empty() && steps.back().start + steps.back().count > count)
    steps.back().count = count - steps.back().start;
}

// Takes the steps due at the instruction count reached, then arms the stop
// at the next place steps were taken, or at the target. True once the target
// is reached.
bool advance_back() {
  GoingBack& b = back_in_time;
  const std::vector<FreeSteps>& steps = b.free_steps;
  for (;;) {
    const uint64_t now = m6502_instructions_run();
    if (now >= b.target) return true;
    if (b.next_steps < steps.size() && steps[b.next_steps].start <= now) {
      const FreeSteps& due = steps[b.next_steps++];
      for (uint64_t i = 0; i < due.count; ++i) m6502_step();
      continue;
    }
    m6502_set_instruction_stop(b.next_steps < steps.size() ? steps[b.next_steps].start : b.target);
    return false;
  }
}

int cmd_back_instructions(Args args) {
  int64_t count = 0;
  if (args[0] == nullptr) return refuse("back i", "a count is needed", nullptr);
  if (!parse_count(args[0], &count)) return refuse("back i", "not a count", args[0]);
  const uint64_t now = m6502_instructions_run();
  const uint64_t distance = static_cast<uint64_t>(count);
  const int64_t to_run = distance <= now ? rewind_to_instruction(now - distance) : -1;
  if (to_run < 0) {
    std::printf("No state goes %llu instructions back (rewinding is off, or they ran before the "
                "oldest state held)\n", static_cast<unsigned long long>(distance));
    monitor.command_failed = true;
    return kStay;
  }
  // A trace follows one course of time: the instructions run again are none of it.
  if (trace_running()) {
    end_trace();
    std::printf("Trace ended\n");
  }
  GoingBack& b = back_in_time;
  b.distance = count;
  b.target = now - distance;
  forget_steps_after(b.target);
  const uint64_t from = m6502_instructions_run();
  b.next_steps = 0;
  while (b.next_steps < b.free_steps.size() && b.free_steps[b.next_steps].start < from) ++b.next_steps;
  if (arrive_back()) {
    std::printf("%s\n", monitor.stop_reason);
    monitor.stop_reason[0] = '\0';
    show_cpu_state();
    return kStay;
  }
  monitor.going_back = true;
  monitor.run_to_armed = false;
  return leave_monitor();
}

}  // namespace

void take_monitor_step() {
  const uint64_t now = m6502_instructions_run();
  std::vector<FreeSteps>& steps = back_in_time.free_steps;
  if (!steps.empty() && steps.back().session == monitor.session_number &&
      steps.back().start + steps.back().count == now)
    ++steps.back().count;
  else
    steps.push_back({now, 1, monitor.session_number});
  m6502_step();
}

bool arrive_back() {
  if (!advance_back()) return false;
  const int64_t distance = back_in_time.distance;
  std::snprintf(monitor.stop_reason, sizeof monitor.stop_reason, "Back %lld instruction%s, at frame %lld",
                static_cast<long long>(distance), distance == 1 ? "" : "s", static_cast<long long>(frame_loop.frames_run));
  return true;
}

int cmd_save(Session& session, Args args) {
  if (args[0] == nullptr) return refuse("save", "needs a file name", nullptr);
  if (monitor.host.save_state == nullptr) return refuse("save", "this run keeps no states", nullptr);
  const std::string file = typed_word(session, args[0]);
  // The host has said why it could not.
  if (monitor.host.save_state(file.c_str()) != 0) {
    monitor.command_failed = true;
    return kStay;
  }
  std::printf("State saved to %s\n", file.c_str());
  return kStay;
}

int cmd_load(Session& session, Args args) {
  if (movie_forbids("load")) return kStay;
  if (args[0] == nullptr) return refuse("load", "needs a file name", nullptr);
  if (monitor.host.load_state == nullptr) return refuse("load", "this run keeps no states", nullptr);
  const std::string file = typed_word(session, args[0]);
  if (monitor.host.load_state(file.c_str()) != 0) {
    monitor.command_failed = true;
    return kStay;
  }
  std::printf("State loaded from %s\n", file.c_str());
  show_cpu_state();
  return kStay;
}

// "back n": the machine n frame boundaries back, from the rewind ring; inside
// a frame its own start is the first of them. "back i n": n instructions back.
int cmd_back(Session&, Args args) {
  if (movie_forbids("back")) return kStay;
  if (args[0] != nullptr && std::strcmp(args[0], "i") == 0) return cmd_back_instructions(args + 1);
  if (args[0] != nullptr && args[1] != nullptr) return refuse("back", "unexpected argument", args[1]);
  int64_t frames = 1;
  if (!parse_count(args[0], &frames)) return refuse("back", "not a count", args[0]);
  const int gone = rewind_back(static_cast<int>(std::min<int64_t>(frames, 1 << 20)));
  if (gone < 0) {
    std::printf("No states to go back to (rewinding is off, or the game has just started)\n");
    monitor.command_failed = true;
    return kStay;
  }
  std::printf("Back %d frame%s, at frame %lld\n", gone, gone == 1 ? "" : "s",
              static_cast<long long>(frame_loop.frames_run));
  show_cpu_state();
  return kStay;
}
