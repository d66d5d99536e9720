// Rewinding and machine states, in the process: rewind's share of a frame
// (the processor time frames take with the ring on beyond the time they take
// without it, and the host instructions rewind_capture takes beside the frame
// it follows), the ring's memory after thirty seconds, and the time to save
// one state (into a state file's bytes) and to load one. On the demo, the
// busy test cartridge, and the busy cartridge with a POKEY, run as the program
// runs them with no sound output: the chips' samples dropped each frame. The whole emulator with the ring on
// and off is frames_bench's. Argument: frames of each share measurement
// (6,000).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/state_file.h"
#include "instruction_counter.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/sound_mix.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/rewind.h"
#include "machine/vmachine.h"
#include "maria/maria.h"

namespace {

const std::string kBuild = K7800_BUILD_DIR;

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool boot(const std::string& cart) {
  close_7800();
  if (init_7800() != 0) return false;
  const std::vector<uint8_t> bios = read_all(kBuild + "/7800.rom");
  const std::vector<uint8_t> image = read_all(cart);
  std::string report;
  if (cart_load_bios(bios.data(), bios.size(), &report) != 0 || cart_load(image.data(), image.size(), &report) != 0)
    return false;
  map_cart_devices(cart_slot.header);
  console_input = ConsoleInput{};
  machine_power_on();
  return true;
}

// A frame with its capture against one without: blocks of frames with the
// ring on and off take turns, each block timed as a whole on the thread's
// processor clock, so that the capture's share counts what it costs the frame
// after it too (the caches it leaves to that frame), not only its own time.
// Instructions are counted apart, around each capture, where the counter's
// own cost does not fall on the times.
constexpr int kBlockFrames = 100;

void run_block(int first_frame, bool capture) {
  for (int n = first_frame; n < first_frame + kBlockFrames; ++n) {
    console_input.controller[0].right = (n / 20) % 2 == 0;
    run_frame();
    sound_mix_drop_unheard();
    if (capture) rewind_capture();
  }
}

void rewind_share(const char* name, const InstructionCounter& counter, int frames) {
  rewind_clear();
  rewind_on = true;
  run_block(0, true);  // past the boot ROM, the ring warm
  double seconds_on = 0;
  double seconds_off = 0;
  int frame = kBlockFrames;
  for (int block = 0; block < (frames + kBlockFrames - 1) / kBlockFrames; ++block) {
    // Which goes first alternates too, so that neither always follows the other.
    for (int half = 0; half < 2; ++half) {
      const bool capture = (half == 0) == (block % 2 == 0);
      const double t0 = thread_seconds();
      run_block(frame, capture);
      (capture ? seconds_on : seconds_off) += thread_seconds() - t0;
      frame += kBlockFrames;
    }
  }
  const int measured = (frames + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
  std::printf("%-10s rewind's share: %4.1f %% of the processor time (%.1f us a frame with it, %.1f without)",
              name, 100 * (seconds_on - seconds_off) / seconds_on, 1e6 * seconds_on / measured,
              1e6 * seconds_off / measured);
  if (instruction_counter_works(counter)) {
    uint64_t frame_instructions = 0;
    uint64_t capture_instructions = 0;
    for (int n = 0; n < kBlockFrames * 10; ++n) {
      const uint64_t i0 = instructions_so_far(counter);
      run_frame();
      sound_mix_drop_unheard();
      const uint64_t i1 = instructions_so_far(counter);
      rewind_capture();
      frame_instructions += i1 - i0;
      capture_instructions += instructions_so_far(counter) - i1;
    }
    const double total = static_cast<double>(frame_instructions + capture_instructions);
    std::printf(", %4.1f %% of the instructions (%.0f of %.0f a frame)\n",
                100 * static_cast<double>(capture_instructions) / total,
                static_cast<double>(capture_instructions) / (kBlockFrames * 10), total / (kBlockFrames * 10));
  } else {
    std::printf(", instructions: not available\n");
  }
  rewind_on = false;
  rewind_clear();
}

void ring_and_states(const char* name, const std::string& cart) {
  if (!boot(cart)) {
    std::printf("%s: could not boot %s\n", name, cart.c_str());
    return;
  }
  rewind_clear();
  rewind_on = true;
  rewind_capture();
  const int frames = 30 * maria_frames_per_second();
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < frames; ++n) {
    console_input.controller[0].right = (n / 20) % 2 == 0;
    console_input.controller[1].left = (n / 45) % 2 == 0;
    run_frame();
    sound_mix_drop_unheard();
    rewind_capture();
  }
  const double run_seconds = seconds_since(start);
  std::printf("%-10s ring after 30 s: %6.2f MB in %d states (%.0f frames/s on the machine alone)\n",
              name, static_cast<double>(rewind_memory()) / (1 << 20), rewind_frames(),
              frames / run_seconds);
  constexpr int kRounds = 1000;
  std::vector<uint8_t> file;
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) state_file_image(&file);
  const double save_ms = seconds_since(t) * 1000 / kRounds;
  t = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) state_file_take(file.data(), file.size());
  const double load_ms = seconds_since(t) * 1000 / kRounds;
  std::printf("%-10s one state: %zu bytes, save %.3f ms, load %.3f ms\n", name, file.size(),
              save_ms, load_ms);
  rewind_on = false;
  rewind_clear();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 6000;
  if (frames < 1) {
    std::printf("usage: rewind_bench [frames >= 1]\n");
    return 2;
  }
  struct Cart {
    const char* name;
    std::string path;
  } carts[] = {{"demo", kBuild + "/demo.a78"},
               {"busy", kBuild + "/tests/carts/busy.a78"},
               {"pokey_busy", kBuild + "/tests/carts/pokey_busy.a78"}};
  InstructionCounter counter = instruction_counter_open(false);
  for (const Cart& cart : carts) {
    if (!boot(cart.path)) {
      std::printf("%s: could not boot %s\n", cart.name, cart.path.c_str());
      continue;
    }
    rewind_share(cart.name, counter, frames);
  }
  std::printf("\n");
  for (const Cart& cart : carts) ring_and_states(cart.name, cart.path);
  instruction_counter_close(&counter);
  return 0;
}
