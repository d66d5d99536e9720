// Shared helpers of the tests: temporary directories, running the real
// k7800 binary, and where the built images and the outside test data are.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "machine/m6502.h"

namespace k7800_test {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A TempDir that is the current directory for its life; the directory
// current before it is current again at its end.
class CurrentTempDir : public TempDir {
 public:
  CurrentTempDir();
  ~CurrentTempDir();

 private:
  std::string previous_;
};

struct RunResult {
  int status = -1;       // exit status, or -1 when killed or not ended
  int signal = 0;        // the signal that ended it, when one did
  bool timed_out = false;
  std::string output;    // standard output and standard error together
};

// Runs the built k7800 in `dir` with `args`, feeding `input` to its standard
// input and then closing it. Extra environment entries are "NAME=value", or
// "-NAME" to remove NAME.
RunResult run_k7800(const std::vector<std::string>& args, const std::string& dir,
                    const std::string& input = "", int timeout_seconds = 120,
                    const std::vector<std::string>& env = {});

// The same with the program at `program` (a copy of the built k7800 in a
// folder of the test's own, to see what it finds beside itself).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const std::string& input = "",
                      int timeout_seconds = 120);
std::string k7800_binary();  // the built k7800

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
void write_file(const std::string& path, const std::string& content);
void write_bytes(const std::string& path, const std::vector<uint8_t>& content);
bool file_exists(const std::string& path);
// The names in `dir` that begin with `prefix` (temporaries "NAME.XXXXXX"), sorted.
std::vector<std::string> files_starting_with(const std::string& dir, const std::string& prefix);
size_t file_size(const std::string& path);  // 0 when there is no such file

// Asks `condition` every 20 ms until it holds (true) or `timeout_seconds`
// have passed (false): tests wait for what they look for, never a set time.
bool wait_until(const std::function<bool()>& condition, int timeout_seconds = 10);
void copy_file(const std::string& from, const std::string& to);

std::string boot_rom_path();                      // our free boot ROM
std::string demo_cart_path();                     // our demo cartridge
std::string test_cart_path(const std::string& name);  // tests/carts/<name>.a78, built
std::string shared_testdata();                    // ../shared/testdata
bool has_shared_testdata();

// Loads our boot ROM and the cartridge image at `cart_path` into a machine
// that init_7800 has set up, quietly, with its sound chips mapped; use it under
// ASSERT_NO_FATAL_FAILURE.
void load_boot_rom_and_cart(const std::string& cart_path);

// A directory with our boot ROM as "7800.rom", ready for a run.
void install_boot_rom(const TempDir& dir);
// ... and with the cartridge image `cart` in it as `name`.
void install_cart(const TempDir& dir, const std::string& cart, const std::string& name);

// The little-endian 32-bit word of `bytes` at `at` (WAV and cartridge headers).
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at);

// The samples of a WAV file as our writer lays it out (a 44-byte header, then
// the data chunk); empty when the file is shorter than its header says.
std::vector<int16_t> wav_samples(const std::vector<uint8_t>& wav);
// Stretches of a recording that sound, split where it holds still for `gap`
// samples: silence, or the slow fall to 0 of the offset a note leaves (the
// stream moves less than a quarter of an 8-bit step from one sample to the
// next). Each as its first and last sounding sample.
std::vector<std::pair<size_t, size_t>> sounding_parts(const std::vector<double>& s, size_t gap);
// Frequency at `rate` samples a second, from the rising crossings of the
// mean, placed between samples; 0 when it crosses fewer than three times.
double crossing_frequency(const std::vector<double>& x, double rate = 31400.0);

// A square wave between two levels, from its first sample at `high` on or
// after the sample it is looked for from to its last one at `high`.
struct SquareWave {
  bool found = false;      // a sample at `high` was seen
  size_t first = 0;        // its first sample at `high`
  size_t last = 0;         // its last sample at `high`
  size_t other_level = 0;  // samples in between at neither level
  size_t rising_edges = 0;
  double frequency = 0;    // from the rising edges at the rate given; 0 under three edges
};
template <typename Sample>
SquareWave find_square_wave(const std::vector<Sample>& samples, std::type_identity_t<Sample> low,
                            std::type_identity_t<Sample> high, double rate, size_t from = 0) {
  SquareWave wave;
  for (size_t i = from; i < samples.size(); ++i) {
    if (samples[i] != high) continue;
    if (!wave.found) wave.first = i;
    wave.last = i;
    wave.found = true;
  }
  if (!wave.found) return wave;
  size_t first_edge = 0, last_edge = 0;
  for (size_t i = wave.first + 1; i <= wave.last; ++i) {
    if (samples[i] != low && samples[i] != high) ++wave.other_level;
    if (samples[i - 1] != low || samples[i] != high) continue;
    if (wave.rising_edges == 0) first_edge = i;
    last_edge = i;
    ++wave.rising_edges;
  }
  if (wave.rising_edges > 2) {
    wave.frequency = static_cast<double>(wave.rising_edges - 1) * rate /
                     static_cast<double>(last_edge - first_edge);
  }
  return wave;
}

// How many different values samples[from, to) hold.
template <typename Sample>
int distinct_levels(const std::vector<Sample>& samples, size_t from, size_t to) {
  std::set<Sample> seen;
  for (size_t i = from; i < to && i < samples.size(); ++i) seen.insert(samples[i]);
  return static_cast<int>(seen.size());
}

// Handler tables without records, for a CPU that sees only its image.
extern MemoryReadByte no_read_handlers[];
extern MemoryWriteByte no_write_handlers[];

// A cartridge image: header with `size` in its size field, then `rom`.
std::vector<uint8_t> make_cart(uint32_t size, const std::vector<uint8_t>& rom);

// A decoded PNG, 8-bit RGB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
  uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};
// Reads a PNG file; returns an empty image when it cannot.
Image read_png(const std::string& path);
// The console colour number's 0xRRGGBB in the default palette, for an NTSC
// or a PAL console.
uint32_t console_rgb(int colour, bool pal = false);
// What a window shows for a console colour: the palette entry cut to the
// library's 6 bits and widened again for the desktop.
uint32_t window_rgb(int colour);
// Two 0xRRGGBB colours that differ by at most 4 in each component.
bool close_colour(uint32_t a, uint32_t b);

// A private X server (Xvfb) for window tests, ended with the object.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }
  // Runs xdotool with `args` on this display; returns its standard output.
  std::string xdotool(const std::string& args) const;
  // Waits for a window whose name contains `name`; returns its id or "".
  std::string wait_for_window(const std::string& name, int timeout_seconds = 30) const;
  // Captures a window into a PNG file; true on success.
  bool screenshot(const std::string& window, const std::string& png) const;

 private:
  int pid_ = -1;
  std::string display_;
};

// k7800 running in the background; its output is collected by wait().
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& dir,
                const std::vector<std::string>& env = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  bool running() const;
  void send_signal(int signal_number) const;
  // Waits until the output so far holds `text`; false after the timeout or
  // once the run has ended without it.
  bool wait_for_output(const std::string& text, int timeout_seconds = 10);
  // Waits for the end (killing it after the timeout) and returns the result.
  RunResult wait(int timeout_seconds = 30);

 private:
  int pid_ = -1;
  int output_fd_ = -1;
  std::string output_;
  bool done_ = false;
  RunResult result_;
};

}  // namespace k7800_test

// Skips the running test when ../shared/testdata is absent.
#define SKIP_WITHOUT_SHARED_TESTDATA()                                                    \
  do {                                                                                    \
    if (!k7800_test::has_shared_testdata())                                               \
      GTEST_SKIP() << "../shared/testdata is absent: test data from outside the project " \
                      "is not available here";                                            \
  } while (0)
