// The undocumented opcodes against recorded single-instruction cases of the
// NMOS chip: each case sets registers and RAM, runs one instruction through
// the core's interface, and compares registers and RAM with the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/m6502.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

constexpr size_t kCasesPerFile = 10000;
constexpr size_t kFiles = 93;
constexpr size_t kNameBytes = 10;
constexpr int kFailuresShownPerFile = 3;

struct RamByte {
  uint16_t address;
  uint8_t value;
};

struct CpuState {
  uint16_t pc;
  uint8_t s, a, x, y, p;
  std::vector<RamByte> ram;
};

// Reads the big-endian records of one file in order.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  bool failed() const { return failed_; }
  uint8_t byte() {
    if (at_ >= bytes_.size()) {
      failed_ = true;
      return 0;
    }
    return bytes_[at_++];
  }
  uint16_t word() {
    uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
  }
  void skip(size_t count) {
    for (size_t i = 0; i < count; i++) byte();
  }
  CpuState state() {
    CpuState state;
    state.pc = word();
    state.s = byte();
    state.a = byte();
    state.x = byte();
    state.y = byte();
    state.p = byte();
    uint8_t count = byte();
    for (uint8_t i = 0; i < count && !failed_; i++) {
      uint16_t address = word();
      state.ram.push_back({address, byte()});
    }
    return state;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

MemoryReadByte no_read_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};
MemoryWriteByte no_write_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};

std::string describe(const std::string& name, const CpuState& expected, const CONTEXTM6502& got) {
  char text[160];
  std::snprintf(text, sizeof text,
                "case %s: expected PC %04X S %02X A %02X X %02X Y %02X P %02X, "
                "got PC %04X S %02X A %02X X %02X Y %02X P %02X",
                name.c_str(), expected.pc, expected.s, expected.a, expected.x, expected.y,
                expected.p | 0x30, got.m6502pc, got.m6502s, got.m6502af & 0xFF, got.m6502x,
                got.m6502y, (got.m6502af >> 8) | 0x30);
  return text;
}

// Runs every case of one file; returns the number that failed.
size_t run_file(const std::string& path, std::vector<uint8_t>& ram) {
  std::vector<uint8_t> bytes = read_bytes(path);
  Reader reader(bytes);
  size_t cases = 0, failures = 0;
  while (!reader.done() && !reader.failed()) {
    std::string name;
    for (size_t i = 0; i < kNameBytes; i++) {
      char ch = static_cast<char>(reader.byte());
      if (ch) name += ch;
    }
    CpuState initial = reader.state();
    CpuState expected = reader.state();
    reader.skip(4 * static_cast<size_t>(reader.byte()));  // bus cycles: not compared
    if (reader.failed()) break;
    cases++;

    for (const RamByte& cell : initial.ram) ram[cell.address] = cell.value;
    CONTEXTM6502 context{};
    context.m6502Base = ram.data();
    context.m6502MemoryRead = no_read_handlers;
    context.m6502MemoryWrite = no_write_handlers;
    context.m6502af = static_cast<uint16_t>(initial.p << 8 | initial.a);
    context.m6502pc = initial.pc;
    context.m6502x = initial.x;
    context.m6502y = initial.y;
    context.m6502s = initial.s;
    m6502SetContext(&context);
    m6502step();
    m6502GetContext(&context);

    bool same = context.m6502pc == expected.pc && context.m6502s == expected.s &&
                (context.m6502af & 0xFF) == expected.a && context.m6502x == expected.x &&
                context.m6502y == expected.y &&
                ((context.m6502af >> 8) | 0x30) == (expected.p | 0x30);
    std::string ram_difference;
    for (const RamByte& cell : expected.ram) {
      if (ram[cell.address] != cell.value && ram_difference.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "; RAM %04X is %02X, expected %02X", cell.address,
                      ram[cell.address], cell.value);
        ram_difference = text;
      }
    }
    if (!same || !ram_difference.empty()) {
      if (failures < kFailuresShownPerFile)
        ADD_FAILURE() << path << ": " << describe(name, expected, context) << ram_difference;
      failures++;
    }
    for (const RamByte& cell : initial.ram) ram[cell.address] = 0;
    for (const RamByte& cell : expected.ram) ram[cell.address] = 0;
  }
  EXPECT_FALSE(reader.failed()) << path << " ends inside a case";
  EXPECT_EQ(cases, kCasesPerFile) << path;
  return failures;
}

TEST(M6502SingleStepTest, EveryUndocumentedOpcodeMatchesTheRecordedCases) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(shared_testdata() + "/singlestep"))
    if (entry.path().extension() == ".bin") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  ASSERT_EQ(paths.size(), kFiles);

  std::vector<uint8_t> ram(0x10000, 0);
  size_t failures = 0;
  for (const std::string& path : paths) failures += run_file(path, ram);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
