// Speed of the 6502 core on the public functional test program: emulated
// cycles and instructions per second on one host core.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/m6502.h"

namespace {

constexpr uint16_t kStart = 0x0400;
constexpr uint16_t kSuccessTrap = 0x3469;
constexpr uint32_t kSlice = 114;  // one scanline, as the frame loop runs it
constexpr uint32_t kCycleLimit = 200000000;

MemoryReadByte no_read_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};
MemoryWriteByte no_write_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};

}  // namespace

int main() {
  const char* path = K7800_SHARED_TESTDATA "/6502/6502_functional_test.bin";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::printf("cpu_bench: skipped, %s is absent (test data from outside the project)\n", path);
    return 0;
  }
  std::vector<uint8_t> ram((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ram.resize(0x10000);

  // Count the instructions once with single steps, outside the timing.
  const M6502Registers start{kStart, 0x00, 0x00, 0x00, 0xFF, 0x20};
  const std::vector<uint8_t> pristine = ram;

  m6502_attach(ram.data(), no_read_handlers, no_write_handlers, nullptr);
  m6502_set_registers(start);
  m6502_elapsed_cycles(true);
  auto begin = std::chrono::steady_clock::now();
  uint32_t cycles = 0;
  uint16_t last_pc = 0;
  uint16_t pc = 0;
  while (cycles < kCycleLimit) {
    m6502_run(kSlice);
    cycles += kSlice;
    pc = m6502_get_registers().pc;
    if (pc == last_pc) {  // perhaps a trap: one more instruction tells
      m6502_step();
      pc = m6502_get_registers().pc;
      if (pc == last_pc) break;
    }
    last_pc = pc;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  uint32_t emulated = m6502_elapsed_cycles(true);

  ram = pristine;
  m6502_set_registers(start);
  uint64_t instructions = 0;
  uint32_t stepped = 0;
  while (stepped < emulated) {
    m6502_step();
    stepped = m6502_elapsed_cycles(false);
    instructions++;
  }

  std::printf("functional test: %s at %04X\n",
              pc == kSuccessTrap ? "passed" : "trapped", pc);
  std::printf("%u cycles, %llu instructions in %.3f s\n", emulated,
              static_cast<unsigned long long>(instructions), seconds);
  std::printf("%.1f million emulated cycles per second\n", emulated / seconds / 1e6);
  std::printf("%.1f million instructions per second\n", instructions / seconds / 1e6);
  return 0;
}
