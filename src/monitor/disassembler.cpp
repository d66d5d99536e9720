/*
 * Turns one 6502 instruction into text. disassemble_at reads the opcode and the two bytes after it
 * over the CPU bus and passes them to disassemble_bytes, which looks up the opcode's mnemonic and
 * addressing mode in kM6502Opcodes and formats the operand. instruction_bytes_text prints as many
 * bytes as instruction_length reports. The mnemonic text and the byte text each have their own
 * file-level buffer, so one line can use both, but each call overwrites that buffer's previous
 * result.
 */
#include "monitor/disassembler.h"

#include <cstdio>

#include "machine/m6502_opcodes.h"
#include "machine/m6502.h"

namespace {

constexpr int kResultSize = 20;
// Three "XX " slots take nine characters plus a terminator, which fits in kResultSize.
constexpr int kHexSlots = 3;

char instruction_text[kResultSize];
char bytes_text[kResultSize];

// Addresses are 16 bits wide: an operand read past 0xFFFF comes from 0x0000.
uint8_t read_at(uint16_t address, int offset) {
  return m6502_bus_read(static_cast<uint16_t>(address + offset));
}

// A branch's operand is a signed displacement from the next instruction.
uint16_t branch_target(uint16_t address, uint8_t displacement) {
  constexpr int kBranchLength = 2;
  // The displacement is signed: BNE at 0xF000 with 0xFE gives 0xF000 + 2 - 2 = 0xF000, a loop onto
  // itself.
  return static_cast<uint16_t>(address + kBranchLength + static_cast<int8_t>(displacement));
}

// The operand text of `mode`, hexadecimal when `hex`, else decimal.
void format_operand(char* out, int size, int mode, uint16_t address, uint8_t low, uint8_t high,
                    bool hex) {
  const unsigned byte = low;
  // Operands are little-endian: low 0x34 and high 0x12 make 0x1234.
  const unsigned word = static_cast<unsigned>(low) | (static_cast<unsigned>(high) << 8);
  switch (mode) {
    case kAccumulator:
      std::snprintf(out, size, " A");
      break;
    case kImmediate:
      std::snprintf(out, size, hex ? " #$%02X" : " %3d", byte);
      break;
    case kZeroPage:
      std::snprintf(out, size, hex ? " $%02X" : " %3d", byte);
      break;
    case kZeroPageX:
      std::snprintf(out, size, hex ? " $%02X,X" : " %3d,X", byte);
      break;
    case kZeroPageY:
      std::snprintf(out, size, hex ? " $%02X,Y" : " %3d,Y", byte);
      break;
    case kAbsolute:
      std::snprintf(out, size, hex ? " $%04X" : " %5d", word);
      break;
    case kAbsoluteX:
      std::snprintf(out, size, hex ? " $%04X,X" : " %5d,X", word);
      break;
    case kAbsoluteY:
      std::snprintf(out, size, hex ? " $%04X,Y" : " %5d,Y", word);
      break;
    case kIndirect:
      std::snprintf(out, size, hex ? " ($%04X)" : " (%5d)", word);
      break;
    case kIndirectX:
      std::snprintf(out, size, hex ? " ($%02X,X)" : " (%3d,X)", byte);
      break;
    case kIndirectY:
      std::snprintf(out, size, hex ? " ($%02X),Y" : " (%3d),Y", byte);
      break;
    case kRelative:
      std::snprintf(out, size, hex ? " $%04X" : " %5d",
                    static_cast<unsigned>(branch_target(address, low)));
      break;
    default:  // implied, or no mode at all: the mnemonic stands alone
      out[0] = '\0';
      break;
  }
}

}  // namespace

char* disassemble_bytes(uint16_t address, uint8_t opcode, uint8_t low, uint8_t high, bool hex) {
  char operand[kResultSize];
  const M6502Opcode& op = kM6502Opcodes[opcode];
  format_operand(operand, sizeof operand, op.mode, address, low, high, hex);
  std::snprintf(instruction_text, sizeof instruction_text, "%s%s", op.mnemonic, operand);
  return instruction_text;
}

char* disassemble_at(uint16_t address, bool hex) {
  // Both operand bytes are always read, even for shorter instructions; format_operand uses only
  // those its mode needs.
  return disassemble_bytes(address, read_at(address, 0), read_at(address, 1), read_at(address, 2),
                           hex);
}

char* instruction_bytes_text(uint16_t address) {
  const int length = instruction_length(address);
  char* out = bytes_text;
  for (int slot = 0; slot < kHexSlots; ++slot) {
    if (slot < length) {
      // Size 4 writes three characters and a terminator; the next slot overwrites that terminator,
      // so only the last one ends the string.
      std::snprintf(out, 4, "%02X ", static_cast<unsigned>(read_at(address, slot)));
    } else {
      std::snprintf(out, 4, "   ");
    }
    out += 3;
  }
  return bytes_text;
}

int instruction_length(uint16_t address) {
  return m6502_length(m6502_bus_read(address));
}
