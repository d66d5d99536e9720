#include "monitor/misc.h"

#include <cstdio>

#include "machine/m6502_opcodes.h"
#include "machine/memory.h"

namespace {

constexpr int kResultSize = 20;
constexpr int kHexSlots = 3;

char buff[kResultSize];
char hexbuf[kResultSize];

// Addresses are 16 bits wide: an operand read past 0xFFFF comes from 0x0000.
uint8_t read_at(uint16_t address, int offset) {
  return m6502_bus_read(static_cast<uint16_t>(address + offset));
}

// A branch's operand is a signed displacement from the next instruction.
uint16_t branch_target(uint16_t counter, uint8_t displacement) {
  constexpr int kBranchLength = 2;
  return static_cast<uint16_t>(counter + kBranchLength + static_cast<int8_t>(displacement));
}

// The operand text of `mode`, hexadecimal when `hex`, else decimal.
void format_operand(char* out, int size, int mode, uint16_t counter, uint8_t p1, uint8_t p2,
                    bool hex) {
  const unsigned byte = p1;
  const unsigned word = static_cast<unsigned>(p1) | (static_cast<unsigned>(p2) << 8);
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
                    static_cast<unsigned>(branch_target(counter, p1)));
      break;
    default:  // implied, or no mode at all: the mnemonic stands alone
      out[0] = '\0';
      break;
  }
}

}  // namespace

char* sprint_disassembled(uint16_t counter, uint8_t x, uint8_t p1, uint8_t p2, int base) {
  char operand[kResultSize];
  const M6502Opcode& op = kM6502Opcodes[x];
  format_operand(operand, sizeof operand, op.mode, counter, p1, p2, (base & 1) != 0);
  std::snprintf(buff, sizeof buff, "%s%s", op.mnemonic, operand);
  return buff;
}

char* sprint_opcode(uint16_t counter, int base) {
  return sprint_disassembled(counter, read_at(counter, 0), read_at(counter, 1),
                             read_at(counter, 2), base);
}

char* sprint_ophex(uint16_t p) {
  const int length = instruction_length(p);
  char* out = hexbuf;
  for (int slot = 0; slot < kHexSlots; ++slot) {
    if (slot < length) {
      std::snprintf(out, 4, "%02X ", static_cast<unsigned>(read_at(p, slot)));
    } else {
      std::snprintf(out, 4, "   ");
    }
    out += 3;
  }
  return hexbuf;
}

int instruction_length(uint16_t address) {
  return m6502_length(m6502_bus_read(address));
}
