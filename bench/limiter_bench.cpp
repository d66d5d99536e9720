// What the speed limiter costs the host: the demo cartridge runs headless at
// its 60 frames per second for a few seconds, and the CPU time the k7800
// process used is printed per second of play. A limiter that sleeps leaves
// the core idle for most of each frame; one that spins uses all of it.
// Arguments: seconds of play (3), and optionally another k7800 binary.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string binary = argc > 2 ? argv[2] : K7800_BIN;
  if (seconds < 1) {
    std::printf("usage: limiter_bench [seconds >= 1] [k7800 binary]\n");
    return 1;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("k7800-limiter-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(fs::path(K7800_BUILD_DIR) / "7800.rom", dir / "7800.rom");
  fs::copy_file(fs::path(K7800_BUILD_DIR) / "demo.a78", dir / "demo.a78");
  const std::string frames = "-frames=" + std::to_string(seconds * 60);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(127);
    execl(binary.c_str(), binary.c_str(), "./demo.a78", "-headless", "-nosound", frames.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("k7800 failed (status %d)\n", status);
    return 1;
  }
  const double cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  std::printf("demo, headless, limiter on: %d s of play (%d frames) in %.2f s\n", seconds,
              seconds * 60, wall);
  std::printf("CPU time: %.3f s (user %.3f, system %.3f) = %.1f ms per second of play, %.1f %% of a core\n",
              cpu, seconds_of(usage.ru_utime), seconds_of(usage.ru_stime), cpu * 1000 / seconds,
              cpu * 100 / seconds);
  std::printf("pace: %.2f frames per second\n", seconds * 60 / wall);
  return 0;
}
