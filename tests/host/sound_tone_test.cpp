// End to end: the real k7800 runs our tone cartridge headless and records
// its sound with -wav; the recording must hold the cartridge's pure tone at
// the TIA's frequency and loudness, centred on the rest level, then silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace k7800_test;

constexpr int kRate = 31400;
constexpr int kFrames = 200;
constexpr int kToneAudf = 9;      // as tone.asm writes it
constexpr int16_t kRest = 0;        // silence
constexpr double kToneSwing = 60 * 256;  // the TIA's channel at full volume, alone

TEST(SoundTone, RecordingHoldsTheTonesFrequencyThenSilence) {
  TempDir dir;
  // A short relative name: the build directory's path may be longer than a
  // cartridge name may be.
  install_cart(dir, test_cart_path("tone"), "tone.a78");
  RunResult run = run_k7800({"-headless", "-frames=" + std::to_string(kFrames), "-wav=out.wav",
                             "-nolimit", "./tone.a78"},
                            dir.path(), "", 120, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("    WAV file writer at 16-bit mono 31400 Hz detected\n"),
            std::string::npos)
      << run.output;

  const std::vector<uint8_t> wav = read_bytes(dir.file("out.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 24), static_cast<uint32_t>(kRate));
  const std::vector<int16_t> s = wav_samples(wav);
  // 31,400 samples for each second of the console's 59.92 frames.
  ASSERT_EQ(s.size(), static_cast<size_t>(kFrames * (kRate * 262.0 * 114 / (315e6 / 176))));

  // Nothing sounds before the tone: the stream starts with three chunks of
  // silence, and the tone follows soon, as one stretch of sound.
  const std::vector<double> x(s.begin(), s.end());
  const auto parts = sounding_parts(x, 2000);
  ASSERT_EQ(parts.size(), 1u) << "one stretch of sound";
  const auto [first, last] = parts[0];
  EXPECT_EQ(distinct_levels(s, 0, first), 1);
  EXPECT_EQ(s[0], kRest);
  EXPECT_GE(first, 3072u);
  EXPECT_LT(first, 3072u + 2048u);
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 2)) << "the tone lasts under half a second";
  const double expected = static_cast<double>(kRate) / (2.0 * (kToneAudf + 1));
  const std::vector<double> middle(x.begin() + static_cast<long>(first + 4000), x.begin() + static_cast<long>(last));
  EXPECT_NEAR(crossing_frequency(middle), expected, expected * 0.01);
  // A pure tone at full volume swings the channel's whole level, centred on
  // the rest level once the start's offset has gone.
  const auto [low, high] = std::minmax_element(middle.begin(), middle.end());
  EXPECT_NEAR(*high - *low, kToneSwing, kToneSwing * 0.02);
  EXPECT_NEAR(*high + *low, 0, kToneSwing * 0.02);
  // After it, the stream comes back to rest and stays there.
  EXPECT_GT(s.size() - last, static_cast<size_t>(kRate / 2)) << "no silence after the tone";
  EXPECT_EQ(s.back(), kRest);
}

}  // namespace
