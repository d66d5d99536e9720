#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace k7800_test {

TempDir::TempDir() {
  char pattern[] = "/tmp/k7800-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RunResult run_k7800(const std::vector<std::string>& args, const std::string& dir,
                    const std::string& input, int timeout_seconds,
                    const std::vector<std::string>& env) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    dup2(from_child[1], STDERR_FILENO);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    close(from_child[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& entry : env) {
      if (entry[0] == '-') {
        unsetenv(entry.c_str() + 1);
      } else {
        putenv(strdup(entry.c_str()));
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(K7800_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(K7800_BIN, argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t ignored = write(to_child[1], input.data(), input.size());
    (void)ignored;
  }
  close(to_child[1]);

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fd{from_child[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    ssize_t got = read(from_child[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::string content = read_file(path);
  return std::vector<uint8_t>(content.begin(), content.end());
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string boot_rom_path() { return std::string(K7800_BUILD_DIR) + "/7800.rom"; }
std::string demo_cart_path() { return std::string(K7800_BUILD_DIR) + "/demo.a78"; }
std::string test_cart_path(const std::string& name) {
  return std::string(K7800_TEST_CARTS) + "/" + name + ".a78";
}
std::string shared_testdata() { return K7800_SHARED_TESTDATA; }
bool has_shared_testdata() { return file_exists(shared_testdata() + "/README.md"); }

void install_boot_rom(const TempDir& dir) { copy_file(boot_rom_path(), dir.file("7800.rom")); }

std::vector<uint8_t> make_cart(uint32_t size, const std::vector<uint8_t>& rom) {
  std::vector<uint8_t> image(128, 0);
  image[0] = 1;
  std::memcpy(image.data() + 1, "ATARI7800", 9);
  image[49] = static_cast<uint8_t>(size >> 24);
  image[50] = static_cast<uint8_t>(size >> 16);
  image[51] = static_cast<uint8_t>(size >> 8);
  image[52] = static_cast<uint8_t>(size);
  image.resize(128 + rom.size());
  std::copy(rom.begin(), rom.end(), image.begin() + 128);
  return image;
}

}  // namespace k7800_test
