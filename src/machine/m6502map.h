// The CPU core's per-address dispatch over a handler table. Walking a table
// record by record on every data access is slow, and the tables stay fixed
// while the CPU runs, so each table is resolved once into a 64 KB map that
// names, for every address, the record that a first-match walk would pick.
//
// A map entry is 0 when no record covers the address (the image serves it),
// 1-254 for the record at index entry - 1, and kM6502WalkTable for addresses
// whose first match lies deeper in a very long table: those are walked.
#pragma once

#include <cstdint>

#include "machine/handler_table.h"

constexpr uint8_t kM6502Image = 0;
constexpr uint8_t kM6502WalkTable = 255;

// The map of a read table (null: no handlers at all). The core keeps a few
// maps and rebuilds one only when a table's pointer or contents are new.
const uint8_t* m6502_read_map(MemoryReadByte* table);
const uint8_t* m6502_write_map(MemoryWriteByte* table);

// The first record of `table` that covers `address`, or null (a full walk).
MemoryReadByte* m6502_find_read(MemoryReadByte* table, uint32_t address);
MemoryWriteByte* m6502_find_write(MemoryWriteByte* table, uint32_t address);
