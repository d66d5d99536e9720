// Frames per second of processor time of the libretro core, driven by the
// tests' frontend through the libretro API (picture converted to XRGB8888
// and sound mixed and sent every frame) on the busy test cartridge.
// Argument: the number of frames (20,000).
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libretro/retro_frontend.h"

namespace {

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string cart = std::string(K7800_TEST_CARTS) + "/busy.a78";
  std::ifstream in(cart, std::ios::binary);
  const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  RetroFrontend core(K7800_LIBRETRO_CORE);
  if (!core.ok() || !core.load(image)) {
    std::fprintf(stderr, "cannot run %s: %s%s\n", cart.c_str(), core.error().c_str(), core.log.c_str());
    return 1;
  }
  const double start = cpu_seconds();
  for (int i = 0; i < frames; ++i) {
    core.run();
    core.samples.clear();  // a frontend plays them; keeping them all would measure the allocator
  }
  const double took = cpu_seconds() - start;
  std::printf("libretro core, busy.a78: %d frames in %.2f s of processor time: %.0f frames/s (%.1f x real time)\n",
              frames, took, frames / took, frames / took / core.fps());
  return 0;
}
