#include "support/test_support.h"

#include <dirent.h>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "maria/palette.h"
#include "machine/cart.h"
#include "machine/memory.h"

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

CurrentTempDir::CurrentTempDir() {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  if (error || chdir(path().c_str()) != 0) ADD_FAILURE() << "cannot work in " << path();
}

CurrentTempDir::~CurrentTempDir() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_;
}

namespace {

// Starts `program` in `dir` with its standard input on *input_fd and its
// output on *output_fd (both pipes, given back to the caller).
pid_t spawn(const char* program, const std::vector<std::string>& args, const std::string& dir,
            const std::vector<std::string>& env, int* input_fd, int* output_fd) {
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
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program, argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  signal(SIGPIPE, SIG_IGN);
  *input_fd = to_child[1];
  *output_fd = from_child[0];
  return pid;
}

// Reads `fd` into `output` until its end or the deadline; true at its end.
bool collect_output(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd fds{fd, POLLIN, 0};
    if (poll(&fds, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return true;
    output.append(buffer, static_cast<size_t>(got));
  }
}

RunResult finish(pid_t pid, bool ended, std::string output) {
  RunResult result;
  result.output = std::move(output);
  if (!ended) {
    result.timed_out = true;
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (ended && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

namespace {

RunResult run_and_collect(const char* program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& input, int timeout_seconds,
                          const std::vector<std::string>& env) {
  int input_fd = -1;
  int output_fd = -1;
  pid_t pid = spawn(program, args, dir, env, &input_fd, &output_fd);
  if (!input.empty()) {
    ssize_t ignored = write(input_fd, input.data(), input.size());
    (void)ignored;
  }
  close(input_fd);
  std::string output;
  bool ended = collect_output(
      output_fd, output, std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds));
  close(output_fd);
  return finish(pid, ended, std::move(output));
}

}  // namespace

RunResult run_k7800(const std::vector<std::string>& args, const std::string& dir,
                    const std::string& input, int timeout_seconds,
                    const std::vector<std::string>& env) {
  return run_and_collect(K7800_BIN, args, dir, input, timeout_seconds, env);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const std::string& input, int timeout_seconds) {
  return run_and_collect(program.c_str(), args, dir, input, timeout_seconds, {});
}

std::string k7800_binary() { return K7800_BIN; }

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::string& dir,
                             const std::vector<std::string>& env) {
  int input_fd = -1;
  pid_ = spawn(K7800_BIN, args, dir, env, &input_fd, &output_fd_);
  close(input_fd);  // the end of input starts the emulation at once
}

BackgroundRun::~BackgroundRun() {
  if (!done_) wait(0);
}

bool BackgroundRun::wait_for_output(const std::string& text, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[4096];
  while (!done_ && output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd fds{output_fd_, POLLIN, 0};
    if (poll(&fds, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
    const ssize_t got = read(output_fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
  }
  return output_.find(text) != std::string::npos;
}

bool BackgroundRun::running() const {
  return !done_ && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void BackgroundRun::send_signal(int signal_number) const {
  if (!done_) kill(pid_, signal_number);
}

RunResult BackgroundRun::wait(int timeout_seconds) {
  if (done_) return result_;
  bool ended = collect_output(output_fd_, output_,
                              std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds));
  close(output_fd_);
  result_ = finish(pid_, ended, output_);
  done_ = true;
  return result_;
}

// Each server takes a display number of its own, picked at random from a
// wide range so that tests running side by side rarely meet. It never resets:
// by default the server resets whenever its last client leaves (each xdotool
// call), and refuses the emulator's connection while it does.
XServer::XServer() {
  std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 10 && display_.empty(); ++attempt) {
    const int number = 100 + std::rand() % 800;
    const std::string name = ":" + std::to_string(number);
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The server is ours once its lock file names it and its socket is there;
    // a socket alone may belong to another test's server on that number.
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    for (int wait = 0; wait < 200; ++wait) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) break;  // the number was taken
      if (file_exists(socket) && std::atoi(read_file(lock).c_str()) == pid_) {
        display_ = name;
        break;
      }
      usleep(50000);
    }
    if (display_.empty()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
}

XServer::~XServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string XServer::xdotool(const std::string& args) const {
  std::string command = "DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null";
  std::string output;
  if (FILE* pipe_in = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe_in)) output += buffer;
    pclose(pipe_in);
  }
  return output;
}

std::string XServer::wait_for_window(const std::string& name, int timeout_seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string found = xdotool("search --name '" + name + "'");
    if (!found.empty()) return found.substr(0, found.find('\n'));
    usleep(100000);
  }
  return "";
}

bool XServer::screenshot(const std::string& window, const std::string& png) const {
  std::string command = "DISPLAY=" + display_ + " import -window " + window + " " + png +
                        " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

uint32_t Image::pixel(int x, int y) const {
  size_t at = (static_cast<size_t>(y) * width + x) * 3;
  return (uint32_t{rgb[at]} << 16) | (uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

Image read_png(const std::string& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb = std::move(pixels);
  return image;
}

uint32_t console_rgb(int colour, bool pal) {
  PaletteTable table;
  palette_make(table, PaletteChoice{}, pal);
  return (uint32_t{table[colour][0]} << 16) | (uint32_t{table[colour][1]} << 8) | table[colour][2];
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

size_t file_size(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

bool wait_until(const std::function<bool()>& condition, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(20000);
  }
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

void load_boot_rom_and_cart(const std::string& cart_path) {
  const std::vector<uint8_t> bios = read_bytes(boot_rom_path());
  const std::vector<uint8_t> cart = read_bytes(cart_path);
  ASSERT_FALSE(cart.empty()) << cart_path;
  std::string report;
  ASSERT_EQ(cart_load_bios(bios.data(), bios.size(), &report), 0) << report;
  ASSERT_EQ(cart_load(cart.data(), cart.size(), &report), 0) << report;
  map_cart_devices(cart_slot.header);
}

void install_boot_rom(const TempDir& dir) { copy_file(boot_rom_path(), dir.file("7800.rom")); }

void install_cart(const TempDir& dir, const std::string& cart, const std::string& name) {
  install_boot_rom(dir);
  copy_file(cart, dir.file(name));
}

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

uint32_t window_rgb(int colour) {
  uint32_t rgb = console_rgb(colour);
  uint32_t result = 0;
  for (int shift : {16, 8, 0}) {
    uint32_t six = ((rgb >> shift) & 0xFF) >> 2;
    result |= ((six * 255 + 31) / 63) << shift;
  }
  return result;
}

bool close_colour(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0}) {
    int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(difference) > 4) return false;
  }
  return true;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<int16_t> wav_samples(const std::vector<uint8_t>& wav) {
  constexpr size_t kHeader = 44;
  constexpr size_t kBitsAt = 34;
  if (wav.size() < kHeader || wav[kBitsAt] != 16 || wav[kBitsAt + 1] != 0) return {};
  const uint32_t size = le32(wav, 40);
  if (wav.size() - kHeader < size) return {};
  std::vector<int16_t> samples(size / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(wav[kHeader + 2 * i] | wav[kHeader + 2 * i + 1] << 8);
  }
  return samples;
}

MemoryReadByte no_read_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};
MemoryWriteByte no_write_handlers[] = {{kEndOfTable, kEndOfTable, nullptr, nullptr}};

}  // namespace k7800_test

namespace k7800_test {

std::vector<std::string> files_starting_with(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.emplace_back(entry->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::pair<size_t, size_t>> sounding_parts(const std::vector<double>& s, size_t gap) {
  std::vector<std::pair<size_t, size_t>> parts;
  constexpr double kStillMove = 64;
  size_t quiet = gap;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i] - (i > 0 ? s[i - 1] : 0.0)) < kStillMove) {
      ++quiet;
      continue;
    }
    if (quiet >= gap) parts.push_back({i, i});
    parts.back().second = i;
    quiet = 0;
  }
  return parts;
}

double crossing_frequency(const std::vector<double>& x, double rate) {
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < mean && x[i] >= mean) {
      const double at = static_cast<double>(i - 1) + (mean - x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 3) return 0;
  return (crossings - 1) * rate / (last - first);
}

}  // namespace k7800_test
