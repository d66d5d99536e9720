#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine/m6502_opcodes.h"
#include "machine/memory.h"
#include "monitor/disassembler.h"
#include "monitor_fixture.h"

namespace {

using DisassemblerTest = MonitorTest;

// The NMOS 6502 opcode matrix: row = high nibble, "|" between the 16 columns.
// "#" immediate, "zp" zero page, "abs" absolute, "(abs)" indirect, "rel"
// relative, "A" accumulator; a bare mnemonic is implied.
const char* const kOpcodeMatrix[16] = {
    "BRK|ORA (zp,X)|JAM|SLO (zp,X)|NOOP zp|ORA zp|ASL zp|SLO zp|PHP|ORA #|ASL A|ANC #|NOOP abs|ORA abs|ASL abs|SLO abs",
    "BPL rel|ORA (zp),Y|JAM|SLO (zp),Y|NOOP zp,X|ORA zp,X|ASL zp,X|SLO zp,X|CLC|ORA abs,Y|NOOP|SLO abs,Y|NOOP abs,X|ORA abs,X|ASL abs,X|SLO abs,X",
    "JSR abs|AND (zp,X)|JAM|RLA (zp,X)|BIT zp|AND zp|ROL zp|RLA zp|PLP|AND #|ROL A|ANC #|BIT abs|AND abs|ROL abs|RLA abs",
    "BMI rel|AND (zp),Y|JAM|RLA (zp),Y|NOOP zp,X|AND zp,X|ROL zp,X|RLA zp,X|SEC|AND abs,Y|NOOP|RLA abs,Y|NOOP abs,X|AND abs,X|ROL abs,X|RLA abs,X",
    "RTI|EOR (zp,X)|JAM|SRE (zp,X)|NOOP zp|EOR zp|LSR zp|SRE zp|PHA|EOR #|LSR A|ASR #|JMP abs|EOR abs|LSR abs|SRE abs",
    "BVC rel|EOR (zp),Y|JAM|SRE (zp),Y|NOOP zp,X|EOR zp,X|LSR zp,X|SRE zp,X|CLI|EOR abs,Y|NOOP|SRE abs,Y|NOOP abs,X|EOR abs,X|LSR abs,X|SRE abs,X",
    "RTS|ADC (zp,X)|JAM|RRA (zp,X)|NOOP zp|ADC zp|ROR zp|RRA zp|PLA|ADC #|ROR A|ARR #|JMP (abs)|ADC abs|ROR abs|RRA abs",
    "BVS rel|ADC (zp),Y|JAM|RRA (zp),Y|NOOP zp,X|ADC zp,X|ROR zp,X|RRA zp,X|SEI|ADC abs,Y|NOOP|RRA abs,Y|NOOP abs,X|ADC abs,X|ROR abs,X|RRA abs,X",
    "NOOP #|STA (zp,X)|NOOP #|SAX (zp,X)|STY zp|STA zp|STX zp|SAX zp|DEY|NOOP #|TXA|ANE #|STY abs|STA abs|STX abs|SAX abs",
    "BCC rel|STA (zp),Y|JAM|SHA (zp),Y|STY zp,X|STA zp,X|STX zp,Y|SAX zp,Y|TYA|STA abs,Y|TXS|SHS abs,Y|SHY abs,X|STA abs,X|SHX abs,Y|SHA abs,Y",
    "LDY #|LDA (zp,X)|LDX #|LAX (zp,X)|LDY zp|LDA zp|LDX zp|LAX zp|TAY|LDA #|TAX|LXA #|LDY abs|LDA abs|LDX abs|LAX abs",
    "BCS rel|LDA (zp),Y|JAM|LAX (zp),Y|LDY zp,X|LDA zp,X|LDX zp,Y|LAX zp,Y|CLV|LDA abs,Y|TSX|LAS abs,Y|LDY abs,X|LDA abs,X|LDX abs,Y|LAX abs,Y",
    "CPY #|CMP (zp,X)|NOOP #|DCP (zp,X)|CPY zp|CMP zp|DEC zp|DCP zp|INY|CMP #|DEX|SBX #|CPY abs|CMP abs|DEC abs|DCP abs",
    "BNE rel|CMP (zp),Y|JAM|DCP (zp),Y|NOOP zp,X|CMP zp,X|DEC zp,X|DCP zp,X|CLD|CMP abs,Y|NOOP|DCP abs,Y|NOOP abs,X|CMP abs,X|DEC abs,X|DCP abs,X",
    "CPX #|SBC (zp,X)|NOOP #|ISB (zp,X)|CPX zp|SBC zp|INC zp|ISB zp|INX|SBC #|NOP|USBC #|CPX abs|SBC abs|INC abs|ISB abs",
    "BEQ rel|SBC (zp),Y|JAM|ISB (zp),Y|NOOP zp,X|SBC zp,X|INC zp,X|ISB zp,X|SED|SBC abs,Y|NOOP|ISB abs,Y|NOOP abs,X|SBC abs,X|INC abs,X|ISB abs,X",
};

struct ModeFacts {
  const char* notation;
  int mode;
  int length;
};

const ModeFacts kModes[] = {
    {"", 0, 1},        {"A", 1, 1},      {"#", 2, 2},      {"zp", 3, 2},      {"zp,X", 4, 2},
    {"zp,Y", 5, 2},    {"abs", 6, 3},    {"abs,X", 7, 3},  {"abs,Y", 8, 3},   {"(abs)", 9, 3},
    {"(zp,X)", 10, 2}, {"(zp),Y", 11, 2}, {"rel", 12, 2},
};

std::vector<std::string> split_cells(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row);
  for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
  return cells;
}

TEST_F(DisassemblerTest, EveryOpcodeHasItsMnemonicModeAndLength) {
  constexpr uint16_t kProbe = 0xF800;  // served by the image, no handler
  for (int row = 0; row < 16; ++row) {
    const std::vector<std::string> cells = split_cells(kOpcodeMatrix[row]);
    ASSERT_EQ(cells.size(), 16u) << "row " << row;
    for (int column = 0; column < 16; ++column) {
      const int opcode = row * 16 + column;
      const std::string& cell = cells[column];
      const size_t space = cell.find(' ');
      const std::string mnemonic = cell.substr(0, space);
      const std::string notation = space == std::string::npos ? "" : cell.substr(space + 1);
      const ModeFacts* facts = nullptr;
      for (const ModeFacts& m : kModes) {
        if (notation == m.notation) facts = &m;
      }
      ASSERT_NE(facts, nullptr) << cell;
      SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode << " " << cell);
      EXPECT_STREQ(kM6502Opcodes[opcode].mnemonic, mnemonic.c_str());
      EXPECT_EQ(kM6502Opcodes[opcode].mode, facts->mode);
      EXPECT_EQ(m6502_length(static_cast<uint8_t>(opcode)), facts->length);
      memory[kProbe] = static_cast<uint8_t>(opcode);
      EXPECT_EQ(instruction_length(kProbe), facts->length);
    }
  }
}

struct Case {
  uint16_t address;
  std::vector<uint8_t> bytes;
  bool in_hex;
  const char* text;
  const char* hex;  // '.' for each space
};

TEST_F(DisassemblerTest, FormatsOperandsInBothBasesWithWrappingTargets) {
  const Case cases[] = {
      {0xF000, {0xA9, 0x10}, true, "LDA #$10", "A9.10...."},
      {0xF000, {0xA9, 0x10}, false, "LDA  16", "A9.10...."},
      {0xF000, {0x8D, 0x00, 0x04}, true, "STA $0400", "8D.00.04."},
      {0xF000, {0x8D, 0x00, 0x04}, false, "STA  1024", "8D.00.04."},
      {0xF000, {0x9D, 0x00, 0x04}, true, "STA $0400,X", "9D.00.04."},
      {0xF010, {0xD0, 0xFE}, true, "BNE $F010", "D0.FE...."},
      {0x0010, {0xD0, 0x80}, true, "BNE $FF92", "D0.80...."},
      {0xFFF0, {0x10, 0x7F}, true, "BPL $0071", "10.7F...."},
      {0xFFF0, {0x10, 0x7F}, false, "BPL   113", "10.7F...."},
      {0xF000, {0x6C, 0xFC, 0xFF}, true, "JMP ($FFFC)", "6C.FC.FF."},
      {0xF000, {0x6C, 0xFC, 0xFF}, false, "JMP (65532)", "6C.FC.FF."},
      {0xF000, {0x0A}, true, "ASL A", "0A......."},
      {0xF000, {0x02}, true, "JAM", "02......."},
      {0xF000, {0x1A}, true, "NOOP", "1A......."},
      {0xF000, {0x04, 0x44}, true, "NOOP $44", "04.44...."},
      {0xF000, {0xEB, 0x01}, true, "USBC #$01", "EB.01...."},
      {0xF000, {0xB6, 0x80}, true, "LDX $80,Y", "B6.80...."},
      {0xF000, {0xA1, 0x07}, false, "LDA (  7,X)", "A1.07...."},
      {0xF000, {0xB1, 0xFF}, true, "LDA ($FF),Y", "B1.FF...."},
      {0xF000, {0x3E, 0xFF, 0xFF}, false, "ROL 65535,X", "3E.FF.FF."},
  };
  constexpr uint16_t kHexProbe = 0xF800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint8_t low = c.bytes.size() > 1 ? c.bytes[1] : 0;
    const uint8_t high = c.bytes.size() > 2 ? c.bytes[2] : 0;
    EXPECT_STREQ(disassemble_bytes(c.address, c.bytes[0], low, high, c.in_hex), c.text);
    // Bytes beyond the instruction must not show: fill them with a marker.
    for (int i = 0; i < 3; ++i) memory[kHexProbe + i] = 0xCC;
    for (size_t i = 0; i < c.bytes.size(); ++i) memory[kHexProbe + i] = c.bytes[i];
    std::string hex = instruction_bytes_text(kHexProbe);
    for (char& ch : hex) ch = ch == ' ' ? '.' : ch;
    EXPECT_EQ(hex, c.hex);
    if (c.address >= 0x4000) {  // read through the image, as the CPU would
      for (size_t i = 0; i < c.bytes.size(); ++i) memory[c.address + i] = c.bytes[i];
      EXPECT_STREQ(disassemble_at(c.address, c.in_hex), c.text);
    }
  }
}

TEST_F(DisassemblerTest, OperandsOfAnInstructionAtFFFFComeFromTheLowAddresses) {
  memory[0xFFFF] = 0xAD;  // LDA abs
  memory[0x0000] = 0x34;
  memory[0x0001] = 0x12;
  // The bytes at 0x0000 and 0x0001 are what a CPU read returns there.
  char expected[20];
  std::snprintf(expected, sizeof expected, "LDA $%04X",
                static_cast<unsigned>(m6502_bus_read(0x0000) | (m6502_bus_read(0x0001) << 8)));
  EXPECT_STREQ(disassemble_at(0xFFFF, true), expected);
  char expected_hex[20];
  std::snprintf(expected_hex, sizeof expected_hex, "AD %02X %02X ",
                static_cast<unsigned>(m6502_bus_read(0x0000)), static_cast<unsigned>(m6502_bus_read(0x0001)));
  EXPECT_STREQ(instruction_bytes_text(0xFFFF), expected_hex);
  EXPECT_EQ(instruction_length(0xFFFF), 3);
}

TEST_F(DisassemblerTest, EachFormatterReusesItsOwnBuffer) {
  poke(0xF000, {0xA9, 0x10, 0xE8});
  char* first = disassemble_at(0xF000, true);
  char* second = disassemble_at(0xF002, true);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "INX");
  EXPECT_NE(static_cast<void*>(instruction_bytes_text(0xF000)), static_cast<void*>(second));
  EXPECT_STREQ(second, "INX");
}

}  // namespace
