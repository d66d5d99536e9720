// Every opcode but the twelve that halt against recorded single-instruction
// cases of the NMOS chip: each case sets registers and RAM, runs one
// instruction through the core's interface, and compares registers, RAM and
// the cycles the instruction took with the record.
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

constexpr size_t kUndocumentedCases = 10000;
constexpr size_t kUndocumentedFiles = 93;
constexpr size_t kDocumentedCases = 1000;
constexpr size_t kDocumentedFiles = 151;
constexpr size_t kNameBytes = 10;
constexpr int kFailuresShownPerFile = 3;

// The records give NOP abs (0C) three cycles, with no read of its address,
// and NOP abs,X four whether or not the address leaves its page, reading the
// address without the carry. The chip reads the address in a fourth cycle,
// and in a fifth after a page crossing, as the other absolute reads do; the
// core does that, so these opcodes' cycle counts are not compared.
bool cycles_recorded_right(uint8_t opcode) {
  switch (opcode) {
    case 0x0C: case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC:
      return false;
    default:
      return true;
  }
}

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


std::string describe(const std::string& name, const CpuState& expected, int expected_cycles,
                     const M6502Registers& got, uint32_t got_cycles) {
  char text[200];
  std::snprintf(text, sizeof text,
                "case %s: expected PC %04X S %02X A %02X X %02X Y %02X P %02X in %d cycles, "
                "got PC %04X S %02X A %02X X %02X Y %02X P %02X in %u",
                name.c_str(), expected.pc, expected.s, expected.a, expected.x, expected.y,
                expected.p | 0x30, expected_cycles, got.pc, got.s, got.a, got.x, got.y,
                got.p | 0x30, got_cycles);
  return text;
}

// Runs every case of one file; returns the number that failed.
size_t run_file(const std::string& path, size_t cases_in_file, std::vector<uint8_t>& ram) {
  std::vector<uint8_t> bytes = read_bytes(path);
  Reader reader(bytes);
  size_t cases = 0, failures = 0;
  m6502_attach(ram.data(), no_read_handlers, no_write_handlers, nullptr);
  while (!reader.done() && !reader.failed()) {
    std::string name;
    for (size_t i = 0; i < kNameBytes; i++) {
      char ch = static_cast<char>(reader.byte());
      if (ch) name += ch;
    }
    CpuState initial = reader.state();
    CpuState expected = reader.state();
    const int cycles = reader.byte();
    reader.skip(4 * static_cast<size_t>(cycles));  // what the bus did in each: not compared
    if (reader.failed()) break;
    cases++;

    for (const RamByte& cell : initial.ram) ram[cell.address] = cell.value;
    const bool compare_cycles = cycles_recorded_right(ram[initial.pc]);
    m6502_set_registers({initial.pc, initial.a, initial.x, initial.y, initial.s, initial.p});
    m6502_elapsed_cycles(true);
    m6502_step();
    const uint32_t took = m6502_elapsed_cycles(true);
    const M6502Registers got = m6502_get_registers();

    bool same = got.pc == expected.pc && got.s == expected.s && got.a == expected.a &&
                got.x == expected.x && got.y == expected.y &&
                (got.p | 0x30) == (expected.p | 0x30) &&
                (took == static_cast<uint32_t>(cycles) || !compare_cycles);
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
        ADD_FAILURE() << path << ": " << describe(name, expected, cycles, got, took)
                      << ram_difference;
      failures++;
    }
    for (const RamByte& cell : initial.ram) ram[cell.address] = 0;
    for (const RamByte& cell : expected.ram) ram[cell.address] = 0;
  }
  EXPECT_FALSE(reader.failed()) << path << " ends inside a case";
  EXPECT_EQ(cases, cases_in_file) << path;
  return failures;
}

// The .bin files of one folder, in name order.
std::vector<std::string> case_files(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".bin") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(M6502SingleStepTest, EveryOpcodeMatchesTheRecordedCasesAndCycles) {
  SKIP_WITHOUT_SHARED_TESTDATA();
  const std::vector<std::string> undocumented = case_files(shared_testdata() + "/singlestep");
  const std::vector<std::string> documented =
      case_files(shared_testdata() + "/singlestep/documented");
  ASSERT_EQ(undocumented.size(), kUndocumentedFiles);
  ASSERT_EQ(documented.size(), kDocumentedFiles);

  std::vector<uint8_t> ram(0x10000, 0);
  size_t failures = 0;
  for (const std::string& path : undocumented) failures += run_file(path, kUndocumentedCases, ram);
  for (const std::string& path : documented) failures += run_file(path, kDocumentedCases, ram);
  EXPECT_EQ(failures, 0u);
}

}  // namespace
