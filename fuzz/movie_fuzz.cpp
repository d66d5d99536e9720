// Feeds arbitrary bytes to the movie player as the frames of a movie of the
// loaded cartridge (the header is made to fit, so that every input reaches
// the records), or, when the first byte is odd, as a whole file. A movie
// taken plays to its end, a few frames of it on the machine; every record
// must give the controls a ConsoleInput can hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "fuzz_machine.h"
#include "host/movie.h"

namespace {

bool set_up() {
  fuzz_machine::boot();
  // Writes the seed a fuzzing run starts from: a few frames of presses.
  if (const char* seed = std::getenv("K7800_FUZZ_WRITE_SEED")) {
    FILE* f = std::fopen(seed, "wb");
    if (f == nullptr) std::abort();
    std::fputc(0, f);
    for (int frame = 0; frame < 8; ++frame) {
      ConsoleInput in{};
      in.controller[0].right = frame & 1;
      in.controller[1].button[0] = frame & 2;
      in.pause = frame == 5;
      in.paddle[0] = static_cast<uint8_t>(frame * 37);
      uint8_t record[kMovieRecordBytes];
      movie_encode(in, record);
      std::fwrite(record, 1, sizeof record, f);
    }
    std::fclose(f);
  }
  return true;
}

bool is_bool(const bool& b) {
  uint8_t byte;
  std::memcpy(&byte, &b, 1);
  return byte <= 1;
}

void check_controls() {
  for (const ControllerInput& c : console_input.controller)
    for (const bool* b : {&c.up, &c.down, &c.left, &c.right, &c.button[0], &c.button[1]})
      if (!is_bool(*b)) std::abort();
  for (const bool* b : {&console_input.reset, &console_input.select, &console_input.pause})
    if (!is_bool(*b)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  if (size == 0) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file.assign(data + 1, data + size);
  } else {
    file = movie_image({});
    file.insert(file.end(), data + 1, data + size);
  }
  fuzz_machine::write_scratch(file.data(), file.size());
  if (movie_play(fuzz_machine::scratch_path().c_str()) != 0) return 0;
  int frames = 0;
  while (movie_begin_frame()) {
    check_controls();
    if (++frames <= 3) fuzz_machine::run_frames(1);
  }
  if (movie_playing() || movie_active()) std::abort();
  return 0;
}
