// The monitor's disassembler: the text of one 6502 instruction, its
// mnemonic and operand ("LDA #$10", "BNE $F010") or its bytes ("A9 10    ").
// Instructions in memory are read as the CPU reads data (m6502_bus_read),
// handlers and their side effects included. Each function that returns text
// returns its own static buffer, which its next call overwrites.
#pragma once

#include <cstdint>

// The instruction at `address`; operands in hexadecimal when `hex`, else in
// decimal.
char* disassemble_at(uint16_t address, bool hex);
// The instruction made of `opcode` and the operand bytes `low` and `high`
// (those it has), as if at `address`: a branch's target depends on it.
char* disassemble_bytes(uint16_t address, uint8_t opcode, uint8_t low, uint8_t high, bool hex);
// The bytes of the instruction at `address` in hexadecimal, each followed by
// a space, padded with spaces to three bytes' width.
char* instruction_bytes_text(uint16_t address);
// Length in bytes of the instruction at `address`.
int instruction_length(uint16_t address);
