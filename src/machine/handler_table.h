// The handler tables through which the CPU's data accesses reach the chips:
// records of an address range and the function that answers it, searched
// first match first, ended by a record whose lowAddr is kEndOfTable.
#pragma once

#include <cstdint>

struct MemoryReadByte;
struct MemoryWriteByte;

using MemoryReadHandler = uint8_t (*)(uint32_t offset, MemoryReadByte* record);
using MemoryWriteHandler = void (*)(uint32_t offset, uint8_t data, MemoryWriteByte* record);

struct MemoryReadByte {
  uint32_t lowAddr;
  uint32_t highAddr;
  MemoryReadHandler memoryCall;
  void* pUserArea;
};

struct MemoryWriteByte {
  uint32_t lowAddr;
  uint32_t highAddr;
  MemoryWriteHandler memoryCall;
  void* pUserArea;
};

constexpr uint32_t kEndOfTable = 0xFFFFFFFF;
