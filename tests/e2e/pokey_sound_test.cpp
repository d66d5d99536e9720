// End to end: the real k7800 records cartridges with a POKEY through -wav.
// Our tone cartridge plays known tones on each channel, on each clock and in
// the joined modes; each must come out at its frequency, without strong
// alias tones (the chip runs at 1.79 MHz, far above the 31,400 Hz output).
// A public cartridge with POKEY music must not be silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace k7800_test;

constexpr double kRate = 31400.0;
constexpr double kCpuClock = 315e6 / 176;      // the NTSC console's: 4 x 315/88 MHz / 8
constexpr double kPalCpuClock = 28375160.0 / 16;  // the PAL console's crystal over 16
constexpr int16_t kRest = 0;  // silence
constexpr double kStep = 256;  // a sample's step in the 8-bit streams of earlier versions

// The samples of a recording that the run left in `dir`.
std::vector<double> record(const std::string& dir, const std::string& cart, int frames) {
  RunResult run = run_k7800({"-headless", "-frames=" + std::to_string(frames), "-wav=out.wav",
                             "-nolimit", cart},
                            dir, "", 120, {"SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<int16_t> samples = wav_samples(read_bytes(dir + "/out.wav"));
  return std::vector<double>(samples.begin(), samples.end());
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wn = 1;
      for (size_t k = 0; k < len / 2; ++k, wn *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The strongest spectral line that is neither the tone nor one of its
// harmonics, in dB below the tone (Hann window over 8,192 samples).
double strongest_alias_db(const std::vector<double>& x, double f) {
  constexpr size_t kN = 8192;
  constexpr double kGuard = 5;  // bins either side of a line that belong to it
  std::vector<std::complex<double>> a(kN);
  double mean = 0;
  for (size_t i = 0; i < kN; ++i) mean += x[i];
  mean /= kN;
  for (size_t i = 0; i < kN; ++i) {
    a[i] = (x[i] - mean) * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / kN));
  }
  fft(a);
  const double bin_hz = kRate / kN;
  double tone = 0, alias = 0;
  for (size_t b = 1; b < kN / 2; ++b) {
    const double hz = static_cast<double>(b) * bin_hz;
    const double harmonic = std::round(hz / f);
    const bool on_harmonic = harmonic >= 1 && std::abs(hz - harmonic * f) <= kGuard * bin_hz;
    const double power = std::norm(a[b]);
    if (b <= kGuard) continue;
    if (on_harmonic && harmonic == 1) tone = std::max(tone, power);
    if (!on_harmonic) alias = std::max(alias, power);
  }
  return 10 * std::log10(tone / alias);
}

TEST(PokeySound, ToneCartridgeFrequenciesWithoutAliases) {
  // Averaging each sample over its cycles still lets a high note's harmonics
  // above 15.7 kHz fold back, weakened: the third harmonic of a 6.8 kHz
  // tone comes back about 16 dB down. Picking one cycle per sample instead
  // leaves them 10-15 dB down for the high notes and under 30 dB for 1 kHz.
  struct Tone {
    const char* what;
    double cycles;         // the divider's period N
    double min_alias_db;   // how far below the tone every other line must stay
  } tones[] = {
      {"channel 1, 64 kHz, AUDF 0x3F", 64 * 28, 27},
      {"channel 2, 64 kHz, AUDF 0x1F", 32 * 28, 27},
      {"channel 3, 15 kHz, AUDF 0x0F", 16 * 114, 27},
      {"channel 4, 64 kHz, AUDF 0x07", 8 * 28, 15},
      {"channel 1, CPU clock, AUDF 0xF0", 0xF0 + 4, 15},
      {"channel 3, CPU clock, AUDF 0x80", 0x80 + 4, 15},
      {"channels 1+2, CPU clock, 0x0100", 0x100 + 7, 15},
      {"channels 3+4, 15 kHz, 0x0031", 50 * 114, 27},
  };
  TempDir dir;
  install_cart(dir, test_cart_path("pokey_tone"), "pokey_tone.a78");
  const std::vector<double> s = record(dir.path(), "./pokey_tone.a78", 8 * 45 + 60);
  const auto parts = sounding_parts(s, 2000);
  ASSERT_EQ(parts.size(), std::size(tones)) << "one stretch of sound per tone";
  std::printf("%-34s %10s %10s %8s %12s\n", "tone", "expected", "measured", "error", "worst alias");
  for (size_t t = 0; t < std::size(tones); ++t) {
    const auto [begin, end] = parts[t];
    ASSERT_GT(end - begin, 12000u) << tones[t].what << ": under half a second of sound";
    // The middle of the tone, clear of its start and end.
    const std::vector<double> x(s.begin() + static_cast<long>(begin + 1000),
                                s.begin() + static_cast<long>(end - 1000));
    const double expected = kCpuClock / (2 * tones[t].cycles);
    const double measured = crossing_frequency(x);
    const double alias_db = strongest_alias_db(x, measured);
    std::printf("%-34s %8.1f Hz %8.1f Hz %+7.2f%% %9.1f dB\n", tones[t].what, expected, measured,
                100 * (measured - expected) / expected, -alias_db);
    // The console's own pitch: a machine whose frames ran at 60 a second
    // would play every tone 0.13 % sharp (AUDF 50 at 64 kHz: 627.5 Hz, not 626.7).
    EXPECT_NEAR(measured, expected, expected * 0.0002) << tones[t].what;
    EXPECT_GT(alias_db, tones[t].min_alias_db) << tones[t].what;
  }
}

// A POKEY write lands at its cycle within the frame: a channel switched on for
// 100 of the frame's 262 scanlines sounds for 100 x 114 cycles a frame, about
// 200 samples, whatever frame the sound output fills its chunk in.
TEST(PokeySound, WriteMidFrameTakesEffectAtItsCycle) {
  TempDir dir;
  install_cart(dir, test_cart_path("pokey_midframe"), "pokey_midframe.a78");
  const std::vector<double> s = record(dir.path(), "./pokey_midframe.a78", 120);
  ASSERT_FALSE(s.empty());
  const double on = 100.0 * 114 * kRate / kCpuClock;
  const double high = *std::max_element(s.begin(), s.end());
  ASSERT_GT(high, kRest + 10 * kStep) << "the channel never sounds";
  // Each frame's worth of samples, the first second left to the start-up:
  // the samples nearer the frame's high level than its low one. The
  // stream's offset moves a little in a frame, far less than the step.
  const size_t frame = static_cast<size_t>(std::lround(kRate * 262 * 114 / kCpuClock));
  int frames_checked = 0;
  for (size_t start = static_cast<size_t>(kRate); start + frame <= s.size(); start += frame) {
    const auto [low, top] = std::minmax_element(s.begin() + static_cast<long>(start),
                                                s.begin() + static_cast<long>(start + frame));
    const double middle = (*low + *top) / 2;
    const auto sounding = std::count_if(s.begin() + static_cast<long>(start),
                                        s.begin() + static_cast<long>(start + frame),
                                        [&](double v) { return v > middle; });
    EXPECT_NEAR(static_cast<double>(sounding), on, 2.0) << "at sample " << start;
    ++frames_checked;
  }
  EXPECT_GT(frames_checked, 30);
}

// A PAL console's 49.70 frames are a second of sound: the recording of 100
// frames lasts 100 x 313 x 114 cycles of its 1,773,447.5 Hz clock, and the
// second tone (the first can meet the start-up, where the mixer holds a
// level while the chip catches up) lasts its 30 frames at the pitch of that
// clock.
TEST(PokeySound, PalCartridgeRecordsItsFramesTrueTime) {
  TempDir dir;
  install_cart(dir, test_cart_path("pokey_tone"), "pal.a78");
  std::vector<uint8_t> image = read_bytes(dir.file("pal.a78"));
  image[57] = 1;  // the header's TV byte: PAL
  write_bytes(dir.file("pal.a78"), image);
  const std::vector<double> s = record(dir.path(), "./pal.a78", 100);
  const double frame_seconds = 313.0 * 114 / kPalCpuClock;
  EXPECT_EQ(s.size(), static_cast<size_t>(100 * frame_seconds * kRate));
  const auto parts = sounding_parts(s, 2000);
  ASSERT_GE(parts.size(), 2u);
  const auto [begin, end] = parts[1];
  EXPECT_NEAR(static_cast<double>(end - begin), 30 * frame_seconds * kRate, 0.01 * 30 * frame_seconds * kRate);
  const std::vector<double> x(s.begin() + static_cast<long>(begin + 1000),
                              s.begin() + static_cast<long>(end - 1000));
  const double expected = kPalCpuClock / (2 * 32 * 28);
  EXPECT_NEAR(crossing_frequency(x), expected, expected * 0.002);
}

TEST(PokeySound, PublicCartridgeMusicIsNotSilent) {
  if (!has_shared_testdata()) GTEST_SKIP() << "no ../shared/testdata: the public cartridges are not here";
  TempDir dir;
  install_cart(dir, shared_testdata() + "/carts/astrowing.a78", "astrowing.a78");
  const std::vector<double> s = record(dir.path(), "./astrowing.a78", 300);
  ASSERT_FALSE(s.empty());
  // The last three seconds: the title music, with many levels.
  const std::vector<double> tail(s.end() - 3 * 31400, s.end());
  const auto [low, high] = std::minmax_element(tail.begin(), tail.end());
  EXPECT_GT(*high - *low, 20 * kStep) << "the music's swing";
  EXPECT_GT(distinct_levels(tail, 0, tail.size()), 10);
}

}  // namespace
