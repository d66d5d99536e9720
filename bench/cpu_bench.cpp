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
  CONTEXTM6502 context{};
  context.m6502Base = ram.data();
  context.m6502MemoryRead = no_read_handlers;
  context.m6502MemoryWrite = no_write_handlers;
  context.m6502af = 0x2000;
  context.m6502pc = kStart;
  context.m6502s = 0xFF;
  const std::vector<uint8_t> pristine = ram;

  m6502SetContext(&context);
  m6502GetElapsedTicks(1);
  auto begin = std::chrono::steady_clock::now();
  uint32_t cycles = 0;
  uint16_t last_pc = 0;
  CONTEXTM6502 now;
  while (cycles < kCycleLimit) {
    m6502exec(kSlice);
    cycles += kSlice;
    m6502GetContext(&now);
    if (now.m6502pc == last_pc) {  // perhaps a trap: one more instruction tells
      m6502step();
      m6502GetContext(&now);
      if (now.m6502pc == last_pc) break;
    }
    last_pc = now.m6502pc;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  uint32_t emulated = m6502GetElapsedTicks(1);

  ram = pristine;
  m6502SetContext(&context);
  uint64_t instructions = 0;
  uint32_t stepped = 0;
  while (stepped < emulated) {
    m6502step();
    stepped = m6502GetElapsedTicks(0);
    instructions++;
  }

  std::printf("functional test: %s at %04X\n",
              now.m6502pc == kSuccessTrap ? "passed" : "trapped", now.m6502pc);
  std::printf("%u cycles, %llu instructions in %.3f s\n", emulated,
              static_cast<unsigned long long>(instructions), seconds);
  std::printf("%.1f million emulated cycles per second\n", emulated / seconds / 1e6);
  std::printf("%.1f million instructions per second\n", instructions / seconds / 1e6);
  return 0;
}
