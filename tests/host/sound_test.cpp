// The sound stream: the device choice at start-up, the ring of three chunks
// refilled once per frame, and shutdown, driven mostly through the WAV
// writer, which plays in emulated time; SDL's dummy driver plays in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/sound_stream.h"
#include "machine/vmachine.h"
#include "settings/resource.h"
#include "support/test_support.h"
#include "tia/tia.h"

namespace {

using k7800_test::read_bytes;
using k7800_test::CurrentTempDir;
using k7800_test::wait_until;
using k7800_test::write_file;

// The same list everywhere: No sound, SDL's default and its one dummy
// output, the WAV writer.
const bool dummy_driver = [] { return setenv("SDL_AUDIODRIVER", "dummy", 1) == 0; }();

const char* const kDeviceList =
    "    Available sound cards:\n"
    "       0. No sound\n"
    "       1. Default output\n"
    "       2. System audio output device\n"
    "       3. WAV file writer\n"
    "\n";

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dummy_driver);
    saved_ = app_data;
    app_data.sound_en = 1;
    app_data.sound_buf = 1024;
    app_data.wav[0] = '\0';
  }
  void TearDown() override {
    sound_stream_close();
    app_data = saved_;
  }
  // Runs sound_stream_open with `input` as standard input; returns what it printed.
  std::string init_with_input(const std::string& input, int* result) {
    write_file(dir_.file("stdin.txt"), input);
    EXPECT_NE(std::freopen(dir_.file("stdin.txt").c_str(), "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    *result = sound_stream_open();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  void record_to(const std::string& name) {
    std::snprintf(app_data.wav, sizeof app_data.wav, "%s", dir_.file(name).c_str());
  }

  CurrentTempDir dir_;
  resource saved_{};
};

TEST_F(Sound, DeviceChosenByOneKey) {
  struct Case {
    std::string input;
    int result;
    int sound_en;
    bool real_time;
    std::string after_list;
  } cases[] = {
      {"", 0, 0, false, ""},  // end of input
      {"0", 0, 0, false, ""},
      {"x", 1, 0, false, "    ERROR: Invalid sound device number\n"},
      {"\n", 1, 0, false, "    ERROR: Invalid sound device number\n"},
      {"1", 0, 1, true, "    Default output at 16-bit mono 31400 Hz detected\n"},
      {"3\n", 0, 1, false,
       "    WAV file writer at 16-bit mono 31400 Hz detected\n    Recording to k7800.wav\n"},
  };
  for (const Case& c : cases) {
    app_data.sound_en = 1;
    app_data.sound_device[0] = '\0';  // a first run: nothing stored yet
    int result = -1;
    const std::string out = init_with_input(c.input, &result);
    EXPECT_EQ(result, c.result) << "input '" << c.input << "'";
    EXPECT_EQ(app_data.sound_en, c.sound_en) << "input '" << c.input << "'";
    EXPECT_EQ(out, kDeviceList + c.after_list) << "input '" << c.input << "'";
    EXPECT_EQ(audio_plays_in_real_time(), c.real_time) << "input '" << c.input << "'";
    sound_stream_close();
  }
  EXPECT_TRUE(k7800_test::file_exists(dir_.file("k7800.wav")));
}

TEST_F(Sound, WavOptionChoosesTheWriterWithoutAPrompt) {
  record_to("take.wav");
  int result = -1;
  const std::string out = init_with_input("0", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app_data.sound_en, 1);
  EXPECT_EQ(out, kDeviceList + std::string("    WAV file writer at 16-bit mono 31400 Hz detected\n") +
                     "    Recording to " + dir_.file("take.wav") + "\n");
  EXPECT_EQ(std::getchar(), '0') << "the prompt's key was read";
}

// The device last chosen is found by its name; the prompt comes when none is
// stored, when it is not here, or when asked for, and -sound=N needs none
// unless N is no device. What the prompt chooses is what the next run finds.
TEST_F(Sound, RememberedDeviceAndTheSoundOption) {
  struct Case {
    const char* what;
    const char* stored;
    int ask, number_given, number;
    const char* input;
    const char* said;         // after the list
    const char* now_stored;
    int chosen;               // 1 = the prompt chose, and start-up stores it
    int key_left;             // the input's first key, when the prompt did not read it
  } cases[] = {
      {"stored and here", "WAV file writer", 0, 0, 0, "0",
       "    Sound device 3, WAV file writer, as last chosen\n", "WAV file writer", 0, '0'},
      {"nothing stored", "", 0, 0, 0, "3", "", "WAV file writer", 1, EOF},
      {"stored, not here", "Old card", 0, 0, 0, "3",
       "    The sound device last chosen, Old card, is not here\n", "WAV file writer", 1, EOF},
      {"-sound=ask", "No sound", 1, 0, 0, "3", "", "WAV file writer", 1, EOF},
      {"-sound=3", "No sound", 0, 1, 3, "0", "", "No sound", 0, '0'},
      {"-sound=9", "", 0, 1, 9, "3", "    There is no sound device 9\n", "WAV file writer", 1, EOF},
      {"no device at the prompt", "", 0, 0, 0, "x", "", "", 0, EOF},
  };
  for (const Case& c : cases) {
    app_data.sound_en = 1;
    std::snprintf(app_data.sound_device, sizeof app_data.sound_device, "%s", c.stored);
    app_data.sound_device_chosen = 0;
    app_data.sound_ask = c.ask;
    app_data.sound_number_given = c.number_given;
    app_data.sound_number = c.number;
    int result = -1;
    const std::string out = init_with_input(c.input, &result);
    const std::string said = out.substr(std::min(out.size(), std::strlen(kDeviceList)));
    EXPECT_EQ(said.substr(0, std::strlen(c.said)), c.said) << c.what;
    EXPECT_STREQ(app_data.sound_device, c.now_stored) << c.what;
    EXPECT_EQ(app_data.sound_device_chosen, c.chosen) << c.what;
    EXPECT_EQ(std::getchar(), c.key_left) << c.what;
    sound_stream_close();
  }
}

TEST_F(Sound, ChunkLengthOutsideItsRangeIsReplaced) {
  struct Case {
    int sound_buf;
    int used;
    std::string message;
  } cases[] = {
      {0, 1024, "    sound_buf 0 is outside 1-65536, using 1024\n"},
      {-5, 1024, "    sound_buf -5 is outside 1-65536, using 1024\n"},
      {65537, 1024, "    sound_buf 65537 is outside 1-65536, using 1024\n"},
      {1, 1, ""},
      {65536, 65536, ""},
  };
  for (const Case& c : cases) {
    record_to("buf.wav");
    app_data.sound_en = 1;
    app_data.sound_buf = c.sound_buf;
    int result = -1;
    const std::string out = init_with_input("", &result);
    EXPECT_EQ(out.substr(0, c.message.size()), c.message) << c.sound_buf;
    EXPECT_EQ(out.find("outside") != std::string::npos, !c.message.empty()) << c.sound_buf;
    EXPECT_EQ(app_data.sound_buf, c.used);
    for (int frame = 0; frame < 8; ++frame) sound_stream_update();
    sound_stream_close();
  }
}

TEST_F(Sound, RingOfThreeChunksMadeAsTheOutputLeavesThem) {
  record_to("ring.wav");
  int result = -1;
  init_with_input("", &result);
  ASSERT_EQ(app_data.sound_en, 1);
  tia_sound_write(0x15, 0);  // channel 0 holds its volume as a steady level

  // Each frame's chunk is made at the level of its frame, 4 x frame. The
  // output plays 524 samples a frame (524.007 at the console's 59.92 frames a
  // second); it leaves chunk 0 in frame 2,
  // chunk 1 in frame 4, chunk 2 in frame 6 and chunk 0 again in frame 8, and
  // that chunk is made then.
  for (int frame = 1; frame <= 8; ++frame) {
    tia_sound_write(0x19, static_cast<uint8_t>(frame));
    sound_stream_update();
  }
  sound_stream_close();

  // The recording: three chunks of start-up silence, then chunk 0 as made in
  // frame 2, then the start of chunk 1 as made in frame 4. The mix takes a
  // held level's offset away only slowly, so each chunk shows as a step up
  // by its frame's level where it starts, and nowhere else.
  const std::vector<int16_t> s = k7800_test::wav_samples(read_bytes(dir_.file("ring.wav")));
  ASSERT_EQ(s.size(), 3072u + 1024 + 96);
  EXPECT_EQ(std::vector<int16_t>(s.begin(), s.begin() + 3072), std::vector<int16_t>(3072, 0));
  std::vector<std::pair<size_t, int>> steps;
  for (size_t i = 1; i < s.size(); ++i) {
    if (std::abs(s[i] - s[i - 1]) > 16) steps.push_back({i, s[i] - s[i - 1]});
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].first, 3072u);
  EXPECT_EQ(steps[0].second, 8 * 256);
  EXPECT_EQ(steps[1].first, 4096u);
  EXPECT_NEAR(steps[1].second, 8 * 256, 2);
}

// A real output is handed the ring's silence, then a chunk whenever it holds
// no more than two: however fast frames come (no speed limiter), it never
// holds more than the ring.
TEST_F(Sound, RealOutputIsKeptFedAndNeverOverfilled) {
  int result = -1;
  init_with_input("1", &result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(audio_plays_in_real_time());
  EXPECT_LE(audio_queued(), 3072u);
  int chunks_handed = 0;
  const bool fed = wait_until([&] {
    const uint32_t before = audio_queued();
    sound_stream_update();
    const uint32_t after = audio_queued();
    EXPECT_LE(after, 3072u);
    // The output only ever takes samples away; more means a chunk came.
    if (after > before) ++chunks_handed;
    return chunks_handed == 3;
  });
  EXPECT_TRUE(fed) << "the output was handed " << chunks_handed << " chunks";
}

TEST_F(Sound, OutputThatCannotOpenTurnsSoundOff) {
  record_to("no/such/folder.wav");
  int result = -1;
  const std::string out = init_with_input("", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(app_data.sound_en, 0);
  EXPECT_NE(out.find("    ERROR: WAV file could not be created: "), std::string::npos) << out;
  sound_stream_update();  // must not play a ring that does not exist
  sound_stream_close();
  // Nothing was left open: the next start opens its device.
  record_to("good.wav");
  app_data.sound_en = 1;
  init_with_input("", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app_data.sound_en, 1);
}

}  // namespace
