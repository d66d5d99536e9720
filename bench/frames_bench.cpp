// Frames per second of the whole emulator, headless, without the speed
// limiter and with every frame drawn, on a busy test cartridge.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::string build = K7800_BUILD_DIR;
  char pattern[] = "/tmp/k7800-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::filesystem::copy_file(build + "/7800.rom", dir + "/7800.rom");
  std::filesystem::copy_file(build + "/tests/carts/busy.a78", dir + "/busy.a78");
  const std::string command = "cd " + dir + " && " + K7800_BIN +
                              " ./busy.a78 -headless -nosound -nolimit -frames=" +
                              std::to_string(frames) + " > /dev/null";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove_all(dir);
  if (status != 0) {
    std::printf("k7800 failed (status %d)\n", status);
    return 1;
  }
  const double fps = frames / seconds;
  std::printf("%d frames in %.3f s: %.0f frames/s, %.1f times the console's speed\n", frames,
              seconds, fps, fps / 60.0);
  return 0;
}
