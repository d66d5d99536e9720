/*
 * Resolves a handler table into a 64 KB map that names, for each address, the record a first-match
 * walk would pick, and caches eight such maps per record type. map_for compares each slot's saved
 * copy of the records with the table's current records and rebuilds the least recently used slot
 * when none matches. The read and write caches share one use clock.
 */
#include "machine/m6502map.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kAddressSpace = 0x10000;
constexpr uint32_t kLastAddress = 0xFFFF;
constexpr int kCachedMaps = 8;
// Entries 1-254 name records 0-253; any later record is marked kM6502WalkTable, and the core walks
// the table with first_match.
constexpr uint32_t kDirectRecords = 254;  // records that a map entry can name

template <typename Record>
struct DispatchMap {
  Record* table;
  // A copy rather than the pointer alone, so an edited record in the same table fails map_matches
  // and forces a rebuild.
  std::vector<Record> records;  // the table as it was when the map was built
  uint64_t last_use;
  uint8_t entry[kAddressSpace];
};

template <typename Record>
bool same_record(const Record& a, const Record& b) {
  return a.lowAddr == b.lowAddr && a.highAddr == b.highAddr && a.memoryCall == b.memoryCall &&
         a.pUserArea == b.pUserArea;
}

template <typename Record>
bool map_matches(const DispatchMap<Record>& map, Record* table) {
  if (map.table != table) return false;
  size_t count = map.records.size();
  for (size_t i = 0; i < count; i++)
    if (table[i].lowAddr == kEndOfTable || !same_record(table[i], map.records[i])) return false;
  // The lengths must agree too: a table that gained a record fails here.
  return table[count].lowAddr == kEndOfTable;
}

template <typename Record>
void build_map(DispatchMap<Record>& map, Record* table) {
  map.table = table;
  map.records.clear();
  std::memset(map.entry, kM6502Image, sizeof map.entry);
  for (uint32_t i = 0; table[i].lowAddr != kEndOfTable; i++) {
    map.records.push_back(table[i]);
    uint8_t value = i < kDirectRecords ? static_cast<uint8_t>(i + 1) : kM6502WalkTable;
    // Clamping keeps the loop inside the map and lets it end: a highAddr of 0xFFFFFFFF would
    // otherwise never be passed.
    uint32_t high = table[i].highAddr < kLastAddress ? table[i].highAddr : kLastAddress;
    for (uint32_t address = table[i].lowAddr; address <= high; address++)
      if (map.entry[address] == kM6502Image) map.entry[address] = value;
  }
}

// Returns the cached map of `table`, building it in the least recently used
// slot when the table is new or has changed since.
template <typename Record>
const uint8_t* map_for(DispatchMap<Record>* maps, uint64_t& clock, Record* table) {
  static const uint8_t no_handlers[kAddressSpace] = {};
  // A null table gives an all-zero map, so the image serves every address.
  if (table == nullptr) return no_handlers;
  clock++;
  DispatchMap<Record>* oldest = &maps[0];
  for (int i = 0; i < kCachedMaps; i++) {
    if (map_matches(maps[i], table)) {
      maps[i].last_use = clock;
      return maps[i].entry;
    }
    // Slots never built keep last_use 0 from static zero-initialisation, so they are filled before
    // any built map is evicted.
    if (maps[i].last_use < oldest->last_use) oldest = &maps[i];
  }
  build_map(*oldest, table);
  oldest->last_use = clock;
  return oldest->entry;
}

template <typename Record>
Record* first_match(Record* table, uint32_t address) {
  for (Record* record = table; record->lowAddr != kEndOfTable; record++)
    if (record->lowAddr <= address && address <= record->highAddr) return record;
  return nullptr;
}

DispatchMap<MemoryReadByte> read_maps[kCachedMaps];
DispatchMap<MemoryWriteByte> write_maps[kCachedMaps];
uint64_t map_clock;

}  // namespace

const uint8_t* m6502_read_map(MemoryReadByte* table) {
  return map_for(read_maps, map_clock, table);
}

const uint8_t* m6502_write_map(MemoryWriteByte* table) {
  return map_for(write_maps, map_clock, table);
}

MemoryReadByte* m6502_find_read(MemoryReadByte* table, uint32_t address) {
  return first_match(table, address);
}

MemoryWriteByte* m6502_find_write(MemoryWriteByte* table, uint32_t address) {
  return first_match(table, address);
}
