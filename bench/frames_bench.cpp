// Frames per second of the whole emulator, headless, without the speed
// limiter and with every frame drawn: on a busy 16 KB test cartridge, and on
// a 128 KB one that switches banks and calls into the new bank on every
// scanline; then with the sound recorded, the busy cartridge alone and with a
// POKEY playing all four channels. Besides frames per second of the clock on
// the wall, each line gives them per second of the processor time the run
// took, which other work on a shared machine does not change. Arguments: the
// number of frames (20,000), and optionally another k7800 binary to measure
// (to compare with an older build).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Case {
  const char* cart;
  const char* sound;  // the sound option
  const char* what;
};

constexpr Case kCases[] = {
    {"busy.a78", "-nosound", "flat 16 KB, busy display"},
    {"bankgame.a78", "-nosound", "128 KB SuperGame, a bank switch and call every scanline"},
    {"busy.a78", "-wav=bench.wav", "busy display, sound recorded"},
    {"pokey_busy.a78", "-wav=bench.wav", "busy display, POKEY's four channels recorded"},
};

struct Speed {
  double wall;  // frames per second of the clock on the wall
  double cpu;   // frames per second of processor time: what other work on the machine leaves out
};

double child_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns frames per second, negative when the run failed.
Speed measure(const std::string& binary, const std::string& dir, const Case& c, int frames) {
  const char* cart = c.cart;
  const std::string command = "cd " + dir + " && " + binary + " ./" + cart + " -headless " +
                              c.sound + " -nolimit -frames=" + std::to_string(frames) +
                              " > /dev/null";
  const double cpu_before = child_cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_seconds = child_cpu_seconds() - cpu_before;
  if (status != 0) {
    std::printf("%s: k7800 failed (status %d)\n", cart, status);
    return {-1, -1};
  }
  return {frames / seconds, frames / cpu_seconds};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string binary = argc > 2 ? std::filesystem::absolute(argv[2]).string() : K7800_BIN;
  const std::string build = K7800_BUILD_DIR;
  char pattern[] = "/tmp/k7800-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::filesystem::copy_file(build + "/7800.rom", dir + "/7800.rom");
  for (const Case& c : kCases) {
    if (!std::filesystem::exists(dir + "/" + c.cart))
      std::filesystem::copy_file(build + "/tests/carts/" + c.cart, dir + "/" + c.cart);
  }
  int failures = 0;
  for (const Case& c : kCases) {
    const Speed fps = measure(binary, dir, c, frames);
    if (fps.wall < 0) {
      ++failures;
      continue;
    }
    std::printf("%-58s %d frames: %6.0f frames/s, %5.1f times the console's speed"
                " (%6.0f frames per processor second)\n",
                c.what, frames, fps.wall, fps.wall / 60.0, fps.cpu);
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
