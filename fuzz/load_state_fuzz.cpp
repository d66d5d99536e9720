// Feeds arbitrary bytes to the state loader as the sections of a state file
// of the loaded cartridge: the header and its CRC are made to fit, so that
// every input reaches the modules' fields. A state taken runs two frames
// with sound (no crash, no hang); a state refused leaves the machine exactly
// as it was. The first byte chooses, when odd, to pass the input whole as a
// file instead, header and all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_machine.h"
#include "host/state_file.h"
#include "machine/machine_state.h"
#include "state/state_io.h"

namespace {

std::vector<uint8_t> home;  // the state every input starts from

bool set_up() {
  fuzz_machine::boot();
  std::vector<uint8_t> file;
  state_file_image(&file);
  home = file;
  // Writes the seed a fuzzing run starts from: the sections as they stand,
  // the picture left out.
  if (const char* seed = std::getenv("K7800_FUZZ_WRITE_SEED")) {
    StateWriter sections;
    machine_save_state(&sections, false);
    FILE* f = std::fopen(seed, "wb");
    if (f == nullptr) std::abort();
    std::fputc(0, f);
    std::fwrite(sections.bytes.data(), 1, sections.bytes.size(), f);
    std::fclose(f);
  }
  return true;
}

std::vector<uint8_t> as_file(const uint8_t* body, size_t size) {
  std::vector<uint8_t> file(home.begin(), home.begin() + kStateFileHeader);
  file.insert(file.end(), body, body + size);
  const uint32_t length = static_cast<uint32_t>(size);
  const uint32_t crc = state_crc32(body, size);
  for (int i = 0; i < 4; ++i) {
    file[20 + i] = static_cast<uint8_t>(length >> (8 * i));
    file[24 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  return file;
}

std::vector<uint8_t> machine_now() {
  std::vector<uint8_t> file;
  state_file_image(&file);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  if (state_file_take(home.data(), home.size()) != nullptr) std::abort();
  if (size == 0) return 0;
  const std::vector<uint8_t> file =
      (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size) : as_file(data + 1, size - 1);
  const std::vector<uint8_t> before = machine_now();
  const char* refused = state_file_take(file.data(), file.size());
  if (refused != nullptr) {
    if (machine_now() != before) std::abort();
    return 0;
  }
  fuzz_machine::run_frames(2);
  return 0;
}
