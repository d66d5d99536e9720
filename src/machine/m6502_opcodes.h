// The NMOS 6502's opcode matrix, the one table of what each opcode is:
// mnemonic, addressing mode (and so its length), base cycle count, and
// whether crossing a page costs the chip one more cycle. The CPU core takes
// its cycle counts from here and the monitor's disassembler its mnemonics,
// modes and lengths.
//
// Base cycles: a conditional branch not taken, an indexed read that stays in
// its page; the halting opcodes (JAM) cost 0 because they never run. A taken
// branch costs one more, two when it lands in another page; the page-cross
// flag marks the indexed reads that cost one more when the address (an
// address plus X or Y, or a pointer plus Y) lands in another page. The core
// charges both.
// Undocumented opcodes: NOOP reads and does nothing (0xEA alone is the
// documented NOP), JAM halts the processor until a reset.
#pragma once

#include <cstdint>

enum AddrMode : uint8_t {
  kImplied,
  kAccumulator,
  kImmediate,
  kZeroPage,
  kZeroPageX,
  kZeroPageY,
  kAbsolute,
  kAbsoluteX,
  kAbsoluteY,
  kIndirect,
  kIndirectX,
  kIndirectY,
  kRelative,
  kAddrModes,
};

// Bytes per instruction, by addressing mode.
inline constexpr uint8_t kModeLength[kAddrModes] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

struct M6502Opcode {
  const char* mnemonic;
  AddrMode mode;
  uint8_t cycles;      // base cycle count
  uint8_t page_cross;  // 1: one more cycle on the chip when the access crosses a page
};

namespace m6502_table {
// Short names, so that each row below reads like a row of the data sheet.
constexpr AddrMode IMP = kImplied;
constexpr AddrMode ACC = kAccumulator;
constexpr AddrMode IMM = kImmediate;
constexpr AddrMode ZP = kZeroPage;
constexpr AddrMode ZPX = kZeroPageX;
constexpr AddrMode ZPY = kZeroPageY;
constexpr AddrMode ABS = kAbsolute;
constexpr AddrMode ABX = kAbsoluteX;
constexpr AddrMode ABY = kAbsoluteY;
constexpr AddrMode IND = kIndirect;
constexpr AddrMode IZX = kIndirectX;
constexpr AddrMode IZY = kIndirectY;
constexpr AddrMode REL = kRelative;

inline constexpr M6502Opcode kM6502Opcodes[256] = {
    // 0x00-0x0F
    {"BRK", IMP, 7, 0}, {"ORA", IZX, 6, 0}, {"JAM", IMP, 0, 0}, {"SLO", IZX, 8, 0},
    {"NOOP", ZP, 3, 0}, {"ORA", ZP, 3, 0}, {"ASL", ZP, 5, 0}, {"SLO", ZP, 5, 0},
    {"PHP", IMP, 3, 0}, {"ORA", IMM, 2, 0}, {"ASL", ACC, 2, 0}, {"ANC", IMM, 2, 0},
    {"NOOP", ABS, 4, 0}, {"ORA", ABS, 4, 0}, {"ASL", ABS, 6, 0}, {"SLO", ABS, 6, 0},
    // 0x10-0x1F
    {"BPL", REL, 2, 0}, {"ORA", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"SLO", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"ORA", ZPX, 4, 0}, {"ASL", ZPX, 6, 0}, {"SLO", ZPX, 6, 0},
    {"CLC", IMP, 2, 0}, {"ORA", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"SLO", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"ORA", ABX, 4, 1}, {"ASL", ABX, 7, 0}, {"SLO", ABX, 7, 0},
    // 0x20-0x2F
    {"JSR", ABS, 6, 0}, {"AND", IZX, 6, 0}, {"JAM", IMP, 0, 0}, {"RLA", IZX, 8, 0},
    {"BIT", ZP, 3, 0}, {"AND", ZP, 3, 0}, {"ROL", ZP, 5, 0}, {"RLA", ZP, 5, 0},
    {"PLP", IMP, 4, 0}, {"AND", IMM, 2, 0}, {"ROL", ACC, 2, 0}, {"ANC", IMM, 2, 0},
    {"BIT", ABS, 4, 0}, {"AND", ABS, 4, 0}, {"ROL", ABS, 6, 0}, {"RLA", ABS, 6, 0},
    // 0x30-0x3F
    {"BMI", REL, 2, 0}, {"AND", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"RLA", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"AND", ZPX, 4, 0}, {"ROL", ZPX, 6, 0}, {"RLA", ZPX, 6, 0},
    {"SEC", IMP, 2, 0}, {"AND", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"RLA", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"AND", ABX, 4, 1}, {"ROL", ABX, 7, 0}, {"RLA", ABX, 7, 0},
    // 0x40-0x4F
    {"RTI", IMP, 6, 0}, {"EOR", IZX, 6, 0}, {"JAM", IMP, 0, 0}, {"SRE", IZX, 8, 0},
    {"NOOP", ZP, 3, 0}, {"EOR", ZP, 3, 0}, {"LSR", ZP, 5, 0}, {"SRE", ZP, 5, 0},
    {"PHA", IMP, 3, 0}, {"EOR", IMM, 2, 0}, {"LSR", ACC, 2, 0}, {"ASR", IMM, 2, 0},
    {"JMP", ABS, 3, 0}, {"EOR", ABS, 4, 0}, {"LSR", ABS, 6, 0}, {"SRE", ABS, 6, 0},
    // 0x50-0x5F
    {"BVC", REL, 2, 0}, {"EOR", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"SRE", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"EOR", ZPX, 4, 0}, {"LSR", ZPX, 6, 0}, {"SRE", ZPX, 6, 0},
    {"CLI", IMP, 2, 0}, {"EOR", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"SRE", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"EOR", ABX, 4, 1}, {"LSR", ABX, 7, 0}, {"SRE", ABX, 7, 0},
    // 0x60-0x6F
    {"RTS", IMP, 6, 0}, {"ADC", IZX, 6, 0}, {"JAM", IMP, 0, 0}, {"RRA", IZX, 8, 0},
    {"NOOP", ZP, 3, 0}, {"ADC", ZP, 3, 0}, {"ROR", ZP, 5, 0}, {"RRA", ZP, 5, 0},
    {"PLA", IMP, 4, 0}, {"ADC", IMM, 2, 0}, {"ROR", ACC, 2, 0}, {"ARR", IMM, 2, 0},
    {"JMP", IND, 5, 0}, {"ADC", ABS, 4, 0}, {"ROR", ABS, 6, 0}, {"RRA", ABS, 6, 0},
    // 0x70-0x7F
    {"BVS", REL, 2, 0}, {"ADC", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"RRA", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"ADC", ZPX, 4, 0}, {"ROR", ZPX, 6, 0}, {"RRA", ZPX, 6, 0},
    {"SEI", IMP, 2, 0}, {"ADC", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"RRA", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"ADC", ABX, 4, 1}, {"ROR", ABX, 7, 0}, {"RRA", ABX, 7, 0},
    // 0x80-0x8F
    {"NOOP", IMM, 2, 0}, {"STA", IZX, 6, 0}, {"NOOP", IMM, 2, 0}, {"SAX", IZX, 6, 0},
    {"STY", ZP, 3, 0}, {"STA", ZP, 3, 0}, {"STX", ZP, 3, 0}, {"SAX", ZP, 3, 0},
    {"DEY", IMP, 2, 0}, {"NOOP", IMM, 2, 0}, {"TXA", IMP, 2, 0}, {"ANE", IMM, 2, 0},
    {"STY", ABS, 4, 0}, {"STA", ABS, 4, 0}, {"STX", ABS, 4, 0}, {"SAX", ABS, 4, 0},
    // 0x90-0x9F
    {"BCC", REL, 2, 0}, {"STA", IZY, 6, 0}, {"JAM", IMP, 0, 0}, {"SHA", IZY, 6, 0},
    {"STY", ZPX, 4, 0}, {"STA", ZPX, 4, 0}, {"STX", ZPY, 4, 0}, {"SAX", ZPY, 4, 0},
    {"TYA", IMP, 2, 0}, {"STA", ABY, 5, 0}, {"TXS", IMP, 2, 0}, {"SHS", ABY, 5, 0},
    {"SHY", ABX, 5, 0}, {"STA", ABX, 5, 0}, {"SHX", ABY, 5, 0}, {"SHA", ABY, 5, 0},
    // 0xA0-0xAF
    {"LDY", IMM, 2, 0}, {"LDA", IZX, 6, 0}, {"LDX", IMM, 2, 0}, {"LAX", IZX, 6, 0},
    {"LDY", ZP, 3, 0}, {"LDA", ZP, 3, 0}, {"LDX", ZP, 3, 0}, {"LAX", ZP, 3, 0},
    {"TAY", IMP, 2, 0}, {"LDA", IMM, 2, 0}, {"TAX", IMP, 2, 0}, {"LXA", IMM, 2, 0},
    {"LDY", ABS, 4, 0}, {"LDA", ABS, 4, 0}, {"LDX", ABS, 4, 0}, {"LAX", ABS, 4, 0},
    // 0xB0-0xBF
    {"BCS", REL, 2, 0}, {"LDA", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"LAX", IZY, 5, 1},
    {"LDY", ZPX, 4, 0}, {"LDA", ZPX, 4, 0}, {"LDX", ZPY, 4, 0}, {"LAX", ZPY, 4, 0},
    {"CLV", IMP, 2, 0}, {"LDA", ABY, 4, 1}, {"TSX", IMP, 2, 0}, {"LAS", ABY, 4, 1},
    {"LDY", ABX, 4, 1}, {"LDA", ABX, 4, 1}, {"LDX", ABY, 4, 1}, {"LAX", ABY, 4, 1},
    // 0xC0-0xCF
    {"CPY", IMM, 2, 0}, {"CMP", IZX, 6, 0}, {"NOOP", IMM, 2, 0}, {"DCP", IZX, 8, 0},
    {"CPY", ZP, 3, 0}, {"CMP", ZP, 3, 0}, {"DEC", ZP, 5, 0}, {"DCP", ZP, 5, 0},
    {"INY", IMP, 2, 0}, {"CMP", IMM, 2, 0}, {"DEX", IMP, 2, 0}, {"SBX", IMM, 2, 0},
    {"CPY", ABS, 4, 0}, {"CMP", ABS, 4, 0}, {"DEC", ABS, 6, 0}, {"DCP", ABS, 6, 0},
    // 0xD0-0xDF
    {"BNE", REL, 2, 0}, {"CMP", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"DCP", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"CMP", ZPX, 4, 0}, {"DEC", ZPX, 6, 0}, {"DCP", ZPX, 6, 0},
    {"CLD", IMP, 2, 0}, {"CMP", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"DCP", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"CMP", ABX, 4, 1}, {"DEC", ABX, 7, 0}, {"DCP", ABX, 7, 0},
    // 0xE0-0xEF
    {"CPX", IMM, 2, 0}, {"SBC", IZX, 6, 0}, {"NOOP", IMM, 2, 0}, {"ISB", IZX, 8, 0},
    {"CPX", ZP, 3, 0}, {"SBC", ZP, 3, 0}, {"INC", ZP, 5, 0}, {"ISB", ZP, 5, 0},
    {"INX", IMP, 2, 0}, {"SBC", IMM, 2, 0}, {"NOP", IMP, 2, 0}, {"USBC", IMM, 2, 0},
    {"CPX", ABS, 4, 0}, {"SBC", ABS, 4, 0}, {"INC", ABS, 6, 0}, {"ISB", ABS, 6, 0},
    // 0xF0-0xFF
    {"BEQ", REL, 2, 0}, {"SBC", IZY, 5, 1}, {"JAM", IMP, 0, 0}, {"ISB", IZY, 8, 0},
    {"NOOP", ZPX, 4, 0}, {"SBC", ZPX, 4, 0}, {"INC", ZPX, 6, 0}, {"ISB", ZPX, 6, 0},
    {"SED", IMP, 2, 0}, {"SBC", ABY, 4, 1}, {"NOOP", IMP, 2, 0}, {"ISB", ABY, 7, 0},
    {"NOOP", ABX, 4, 1}, {"SBC", ABX, 4, 1}, {"INC", ABX, 7, 0}, {"ISB", ABX, 7, 0},
};

}  // namespace m6502_table

using m6502_table::kM6502Opcodes;

// Length in bytes of an instruction with this opcode.
constexpr int m6502_length(uint8_t opcode) { return kModeLength[kM6502Opcodes[opcode].mode]; }
