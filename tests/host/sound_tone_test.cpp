// End to end: the real k7800 runs our tone cartridge headless and records
// its sound with -wav; the recording must hold the cartridge's pure tone at
// the TIA's frequency, then silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace k7800_test;

constexpr int kRate = 31400;
constexpr int kFrames = 200;
constexpr int kToneAudf = 9;      // as tone.asm writes it
constexpr uint8_t kRest = 128;    // silence in unsigned 8-bit PCM
constexpr uint8_t kToneHigh = kRest + 60;

TEST(SoundTone, RecordingHoldsTheTonesFrequencyThenSilence) {
  TempDir dir;
  install_boot_rom(dir);
  // A short relative name: the build directory's path may be longer than a
  // cartridge name may be.
  copy_file(test_cart_path("tone"), dir.file("tone.a78"));
  RunResult run = run_k7800({"-headless", "-frames=" + std::to_string(kFrames), "-wav=out.wav",
                             "-nolimit", "./tone.a78"},
                            dir.path(), "", 120, {"SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("    WAV file writer at 8-bit mono 31400 Hz detected\n"),
            std::string::npos)
      << run.output;

  const std::vector<uint8_t> wav = read_bytes(dir.file("out.wav"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 24), static_cast<uint32_t>(kRate));
  const uint32_t data_size = le32(wav, 40);
  ASSERT_EQ(data_size, static_cast<uint32_t>(kFrames * kRate / 60));
  ASSERT_GE(wav.size(), 44u + data_size);
  const std::vector<uint8_t> s(wav.begin() + 44, wav.begin() + 44 + data_size);

  // Where the tone is: from the first sample off the rest level to the last.
  size_t first = 0, last = 0;
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kRest) continue;
    if (!any) first = i;
    last = i;
    any = true;
    ASSERT_EQ(s[i], kToneHigh) << "a pure tone at full volume has two levels; sample " << i;
  }
  ASSERT_TRUE(any) << "the recording is silent";
  // The stream starts with three chunks of silence; the tone follows soon.
  EXPECT_GE(first, 3072u);
  EXPECT_LT(first, 3072u + 2048u);
  ASSERT_GT(last - first, static_cast<size_t>(kRate / 2)) << "the tone lasts under half a second";

  // Its frequency, from the rising edges through the middle level.
  size_t edges = 0, first_edge = 0, last_edge = 0;
  for (size_t i = first + 1; i <= last; ++i) {
    if (s[i - 1] == kRest && s[i] == kToneHigh) {
      if (edges == 0) first_edge = i;
      last_edge = i;
      ++edges;
    }
  }
  ASSERT_GT(edges, 2u);
  const double measured = static_cast<double>(edges - 1) * kRate / static_cast<double>(last_edge - first_edge);
  const double expected = static_cast<double>(kRate) / (2.0 * (kToneAudf + 1));
  EXPECT_NEAR(measured, expected, expected * 0.01);

  // Then the cartridge is silent, and so is the rest of the recording.
  EXPECT_GT(s.size() - last, static_cast<size_t>(kRate / 2)) << "no silence after the tone";
}

}  // namespace
