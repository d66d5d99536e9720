// Frames per second of the whole emulator, headless, without the speed
// limiter and with every frame drawn: on a busy 16 KB test cartridge, and on
// a 128 KB one that switches banks and calls into the new bank on every
// scanline. Arguments: the number of frames (20,000), and optionally another
// k7800 binary to measure (to compare with an older build).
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
  const char* what;
};

constexpr Case kCases[] = {
    {"busy.a78", "flat 16 KB, busy display"},
    {"bankgame.a78", "128 KB SuperGame, a bank switch and call every scanline"},
};

// Returns frames per second, or a negative number when the run failed.
double measure(const std::string& binary, const std::string& dir, const char* cart, int frames) {
  const std::string command = "cd " + dir + " && " + binary + " ./" + cart +
                              " -headless -nosound -nolimit -frames=" + std::to_string(frames) +
                              " > /dev/null";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::printf("%s: k7800 failed (status %d)\n", cart, status);
    return -1;
  }
  return frames / seconds;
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
  for (const Case& c : kCases)
    std::filesystem::copy_file(build + "/tests/carts/" + c.cart, dir + "/" + c.cart);
  int failures = 0;
  for (const Case& c : kCases) {
    const double fps = measure(binary, dir, c.cart, frames);
    if (fps < 0) {
      ++failures;
      continue;
    }
    std::printf("%-58s %d frames: %6.0f frames/s, %5.1f times the console's speed\n", c.what,
                frames, fps, fps / 60.0);
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
