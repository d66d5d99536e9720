// The trace: every instruction the CPU runs, written into a file as the
// listing line of the instruction, the registers, the frame and the scanline.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/fileio.h"
#include "machine/m6502.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "monitor/monitor_internal.h"

namespace {

struct Trace {
  OutputFile out;        // a temporary beside the file named, renamed at the end
  FILE* file = nullptr;  // the trace being written; null: none
  std::string name;      // its file, for the line that says it could not be written
  int error = 0;         // errno of a write that failed
  uint32_t left = 0;     // instructions still to write; 0: no limit
  uint32_t written = 0;
};
Trace trace;

void trace_instruction(const M6502Registers& r) {
  const int written = std::fprintf(trace.file, "%s A=%02X X=%02X Y=%02X S=%02X P=%02X frame %llx line %x\n",
               instruction_line(r.pc, true), static_cast<unsigned>(r.a), static_cast<unsigned>(r.x),
               static_cast<unsigned>(r.y), static_cast<unsigned>(r.s), static_cast<unsigned>(r.p),
               static_cast<unsigned long long>(frame_loop.frames_run), static_cast<unsigned>(maria.scanline));
  if (written < 0) {
    trace.error = errno;
    end_trace();
    return;
  }
  ++trace.written;
  if (trace.left != 0 && --trace.left == 0) end_trace();
}

}  // namespace

bool trace_running() { return trace.file != nullptr; }

// A trace that could not be written whole (a full disk) fails the run, so
// that a script does not go on with half a trace.
bool end_trace() {
  m6502_set_trace_hook(nullptr);
  if (trace.file == nullptr) return true;
  int error = trace.error;
  if (error == 0 && std::ferror(trace.file)) error = EIO;
  if (error != 0) {
    output_discard(&trace.out);
  } else if (!output_commit(&trace.out)) {
    error = errno;
  }
  trace.file = nullptr;
  trace.error = 0;
  if (error == 0) return true;
  std::printf("trace: could not write %s: %s\n", trace.name.c_str(), std::strerror(error));
  monitor.command_failed = true;
  return false;
}

void trace_current_instruction() {
  if (trace.file == nullptr) return;
  trace_instruction(m6502_get_registers());
}

int cmd_trace(Session& session, Args args) {
  if (args[0] == nullptr) return refuse("trace", "a file name or off is needed", nullptr);
  if (std::strcmp(args[0], "off") == 0) {
    if (args[1] != nullptr) return refuse("trace", "unexpected argument", args[1]);
    if (!end_trace()) return kStay;
    std::printf("Trace off, %u instructions written\n", trace.written);
    return kStay;
  }
  uint32_t count = 0;
  if (args[1] != nullptr && (!parse_exact_hex(args[1], 0xFFFFFFFF, &count) || count == 0))
    return refuse("trace", "not a count", args[1]);
  const std::string file = typed_word(session, args[0]);
  end_trace();
  if (const char* what = output_guard_conflict(file.c_str(), "trace")) {
    const std::string why = std::string("would overwrite ") + what;
    return refuse("trace", why.c_str(), file.c_str());
  }
  trace.file = output_open(&trace.out, file.c_str()) ? output_stream(&trace.out) : nullptr;
  if (trace.file == nullptr) {
    output_discard(&trace.out);
    return refuse("trace", "cannot write", file.c_str());
  }
  trace.name = file;
  // A run that ends while tracing still puts its trace in place.
  static const bool finished_at_exit = std::atexit([] { end_trace(); }) == 0;
  (void)finished_at_exit;
  trace.left = count;
  trace.written = 0;
  m6502_set_trace_hook(trace_instruction);
  std::printf("Tracing into %s\n", file.c_str());
  return kStay;
}
