// Feeds arbitrary bytes to the monitor's symbol reader as a symbol file or a
// listing, then looks every symbol read up both ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "monitor/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_machine::write_scratch(data, size);
  const int count = symbols_load(fuzz_machine::scratch_path().c_str());
  if (count != -1 && count != symbols_count()) std::abort();
  for (uint32_t address = 0; address < 0x10000; address += 0x101) {
    const char* name = symbol_at(static_cast<uint16_t>(address), false);
    if (name == nullptr) continue;
    // A name read with a NUL byte in it is cut short as a C string, so the
    // lookup by name may miss; it must not crash.
    uint16_t value = 0;
    (void)symbol_value(name, &value);
  }
  symbols_clear();
  return 0;
}
