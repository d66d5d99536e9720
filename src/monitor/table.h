// The opcode table of the NMOS 6502: mnemonic and addressing mode of all 256
// opcodes, the undocumented ones included, and the length of each mode.
#pragma once

#include <cstdint>

enum AddrMode : int16_t {
  kImplied = 0,
  kAccumulator = 1,
  kImmediate = 2,
  kZeroPage = 3,
  kZeroPageX = 4,
  kZeroPageY = 5,
  kAbsolute = 6,
  kAbsoluteX = 7,
  kAbsoluteY = 8,
  kIndirect = 9,
  kIndirectX = 10,
  kIndirectY = 11,
  kRelative = 12,
};

struct lookup_tag {
  const char* mnemonic;
  int16_t addr_mode;
};

extern const lookup_tag lookup[256];
extern const int32_t clength[14];
