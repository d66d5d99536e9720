/*
 * Holds the decoding data for the NMOS 6502 as two constant tables. `lookup` is indexed by the
 * opcode byte and gives its mnemonic and addressing mode. `clength` is indexed by that mode and
 * gives the instruction's length in bytes, opcode included. For example, 0x20 is {"JSR", ABS}, and
 * clength[6] gives 3 bytes; 0xA9 (row 0xA0, column 9) is {"LDA", IMM}, and clength[2] gives 2.
 * Every row of `lookup` is filled, so any byte value decodes to some entry, even a JAM.
 */
#include "monitor/table.h"

// Short names for the modes, so that each row below reads like a row of the
// data sheet's opcode matrix.
namespace {
// Each alias has the int16_t type of lookup_tag::addr_mode, so the table's initializers store the
// mode numbers as they are.
constexpr int16_t IMP = kImplied;
// Only ASL, ROL, LSR and ROR use this mode, at 0x0A, 0x2A, 0x4A and 0x6A. Like implied, it has no
// operand byte and a length of 1.
constexpr int16_t ACC = kAccumulator;
constexpr int16_t IMM = kImmediate;
constexpr int16_t ZP = kZeroPage;
constexpr int16_t ZPX = kZeroPageX;
// Only four opcodes use this mode: STX, SAX, LDX and LAX, at 0x96, 0x97, 0xB6 and 0xB7.
constexpr int16_t ZPY = kZeroPageY;
constexpr int16_t ABS = kAbsolute;
constexpr int16_t ABX = kAbsoluteX;
constexpr int16_t ABY = kAbsoluteY;
// Only JMP at 0x6C uses this mode. It takes a two-byte operand, so clength[9] is 3.
constexpr int16_t IND = kIndirect;
constexpr int16_t IZX = kIndirectX;
constexpr int16_t IZY = kIndirectY;
// The eight branches use this mode, each in column 0 of an odd row (0x10, 0x30 up to 0xF0). Their
// one operand byte gives clength[12] = 2.
constexpr int16_t REL = kRelative;
}  // namespace

// Undocumented opcodes: NOOP reads and does nothing (0xEA alone is the
// documented NOP), JAM halts the processor until a reset.
const lookup_tag lookup[256] = {
    // 0x00-0x0F
    {"BRK", IMP}, {"ORA", IZX}, {"JAM", IMP}, {"SLO", IZX},
    {"NOOP", ZP}, {"ORA", ZP}, {"ASL", ZP}, {"SLO", ZP},
    {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"ANC", IMM},
    {"NOOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"SLO", ABS},
    // 0x10-0x1F
    {"BPL", REL}, {"ORA", IZY}, {"JAM", IMP}, {"SLO", IZY},
    {"NOOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"SLO", ZPX},
    {"CLC", IMP}, {"ORA", ABY}, {"NOOP", IMP}, {"SLO", ABY},
    {"NOOP", ABX}, {"ORA", ABX}, {"ASL", ABX}, {"SLO", ABX},
    // 0x20-0x2F
    {"JSR", ABS}, {"AND", IZX}, {"JAM", IMP}, {"RLA", IZX},
    {"BIT", ZP}, {"AND", ZP}, {"ROL", ZP}, {"RLA", ZP},
    {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"ANC", IMM},
    {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"RLA", ABS},
    // 0x30-0x3F
    {"BMI", REL}, {"AND", IZY}, {"JAM", IMP}, {"RLA", IZY},
    {"NOOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"RLA", ZPX},
    {"SEC", IMP}, {"AND", ABY}, {"NOOP", IMP}, {"RLA", ABY},
    {"NOOP", ABX}, {"AND", ABX}, {"ROL", ABX}, {"RLA", ABX},
    // 0x40-0x4F
    {"RTI", IMP}, {"EOR", IZX}, {"JAM", IMP}, {"SRE", IZX},
    {"NOOP", ZP}, {"EOR", ZP}, {"LSR", ZP}, {"SRE", ZP},
    {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"ASR", IMM},
    {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"SRE", ABS},
    // 0x50-0x5F
    {"BVC", REL}, {"EOR", IZY}, {"JAM", IMP}, {"SRE", IZY},
    {"NOOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"SRE", ZPX},
    {"CLI", IMP}, {"EOR", ABY}, {"NOOP", IMP}, {"SRE", ABY},
    {"NOOP", ABX}, {"EOR", ABX}, {"LSR", ABX}, {"SRE", ABX},
    // 0x60-0x6F
    {"RTS", IMP}, {"ADC", IZX}, {"JAM", IMP}, {"RRA", IZX},
    {"NOOP", ZP}, {"ADC", ZP}, {"ROR", ZP}, {"RRA", ZP},
    {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"ARR", IMM},
    {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"RRA", ABS},
    // 0x70-0x7F
    {"BVS", REL}, {"ADC", IZY}, {"JAM", IMP}, {"RRA", IZY},
    {"NOOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"RRA", ZPX},
    {"SEI", IMP}, {"ADC", ABY}, {"NOOP", IMP}, {"RRA", ABY},
    {"NOOP", ABX}, {"ADC", ABX}, {"ROR", ABX}, {"RRA", ABX},
    // 0x80-0x8F
    {"NOOP", IMM}, {"STA", IZX}, {"NOOP", IMM}, {"SAX", IZX},
    {"STY", ZP}, {"STA", ZP}, {"STX", ZP}, {"SAX", ZP},
    {"DEY", IMP}, {"NOOP", IMM}, {"TXA", IMP}, {"ANE", IMM},
    {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"SAX", ABS},
    // 0x90-0x9F
    {"BCC", REL}, {"STA", IZY}, {"JAM", IMP}, {"SHA", IZY},
    {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"SAX", ZPY},
    {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"SHS", ABY},
    {"SHY", ABX}, {"STA", ABX}, {"SHX", ABY}, {"SHA", ABY},
    // 0xA0-0xAF
    {"LDY", IMM}, {"LDA", IZX}, {"LDX", IMM}, {"LAX", IZX},
    {"LDY", ZP}, {"LDA", ZP}, {"LDX", ZP}, {"LAX", ZP},
    {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"LXA", IMM},
    {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LAX", ABS},
    // 0xB0-0xBF
    {"BCS", REL}, {"LDA", IZY}, {"JAM", IMP}, {"LAX", IZY},
    {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"LAX", ZPY},
    {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"LAS", ABY},
    {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"LAX", ABY},
    // 0xC0-0xCF
    {"CPY", IMM}, {"CMP", IZX}, {"NOOP", IMM}, {"DCP", IZX},
    {"CPY", ZP}, {"CMP", ZP}, {"DEC", ZP}, {"DCP", ZP},
    {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"SBX", IMM},
    {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"DCP", ABS},
    // 0xD0-0xDF
    {"BNE", REL}, {"CMP", IZY}, {"JAM", IMP}, {"DCP", IZY},
    {"NOOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"DCP", ZPX},
    {"CLD", IMP}, {"CMP", ABY}, {"NOOP", IMP}, {"DCP", ABY},
    {"NOOP", ABX}, {"CMP", ABX}, {"DEC", ABX}, {"DCP", ABX},
    // 0xE0-0xEF
    {"CPX", IMM}, {"SBC", IZX}, {"NOOP", IMM}, {"ISB", IZX},
    {"CPX", ZP}, {"SBC", ZP}, {"INC", ZP}, {"ISB", ZP},
    {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"USBC", IMM},
    {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"ISB", ABS},
    // 0xF0-0xFF
    {"BEQ", REL}, {"SBC", IZY}, {"JAM", IMP}, {"ISB", IZY},
    {"NOOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"ISB", ZPX},
    {"SED", IMP}, {"SBC", ABY}, {"NOOP", IMP}, {"ISB", ABY},
    {"NOOP", ABX}, {"SBC", ABX}, {"INC", ABX}, {"ISB", ABX},
};

// Bytes per instruction, by addressing mode; the last entry belongs to no mode.
const int32_t clength[14] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 0};
