// Instruction formatting for the monitor. Each function returns its own static
// buffer, which the next call of the same function overwrites. Bit 0 of `base`
// set selects hexadecimal operands, clear decimal.
#pragma once

#include <cstdint>

char* sprint_opcode(uint16_t counter, int base);
char* sprint_disassembled(uint16_t counter, uint8_t x, uint8_t p1, uint8_t p2, int base);
char* sprint_ophex(uint16_t p);
// Length in bytes of the instruction at `address`, read as the CPU would.
int instruction_length(uint16_t address);
