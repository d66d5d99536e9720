// The sound stream: the device choice at start-up, the ring of three chunks
// refilled once per frame, and shutdown, driven through the WAV writer, which
// plays in emulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/msdos.h"
#include "machine/vmachine.h"
#include "pokey/pokey.h"
#include "settings/resource.h"
#include "support/test_support.h"
#include "tia/tia.h"

namespace {

using k7800_test::read_bytes;
using k7800_test::CurrentTempDir;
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
    close_sound();
    app_data = saved_;
  }
  // Runs init_sound with `input` as standard input; returns what it printed.
  std::string init_with_input(const std::string& input, int* result) {
    write_file(dir_.file("stdin.txt"), input);
    EXPECT_NE(std::freopen(dir_.file("stdin.txt").c_str(), "r", stdin), nullptr);
    testing::internal::CaptureStdout();
    *result = init_sound();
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
    std::string after_list;
  } cases[] = {
      {"", 0, 0, ""},  // end of input
      {"0", 0, 0, ""},
      {"x", 1, 0, "    ERROR: Invalid sound device number\n"},
      {"\n", 1, 0, "    ERROR: Invalid sound device number\n"},
      {"1", 0, 1, "    Default output at 8-bit mono 31400 Hz detected\n"},
      {"3\n", 0, 1,
       "    WAV file writer at 8-bit mono 31400 Hz detected\n    Recording to k7800.wav\n"},
  };
  for (const Case& c : cases) {
    app_data.sound_en = 1;
    app_data.sound_device[0] = '\0';  // a first run: nothing stored yet
    int result = -1;
    const std::string out = init_with_input(c.input, &result);
    EXPECT_EQ(result, c.result) << "input '" << c.input << "'";
    EXPECT_EQ(app_data.sound_en, c.sound_en) << "input '" << c.input << "'";
    EXPECT_EQ(out, kDeviceList + c.after_list) << "input '" << c.input << "'";
    if (c.sound_en) {
      EXPECT_NE(voice, nullptr);
      ASSERT_NE(wave.lpData, nullptr);
      EXPECT_EQ(wave.dwLength, 3072u);
      EXPECT_EQ(std::vector<uint8_t>(wave.lpData, wave.lpData + 3072), std::vector<uint8_t>(3072, 0));
      close_sound();
      EXPECT_EQ(wave.lpData, nullptr);
    }
  }
  EXPECT_TRUE(k7800_test::file_exists(dir_.file("k7800.wav")));
}

TEST_F(Sound, WavOptionChoosesTheWriterWithoutAPrompt) {
  record_to("take.wav");
  int result = -1;
  const std::string out = init_with_input("0", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app_data.sound_en, 1);
  EXPECT_EQ(out, kDeviceList + std::string("    WAV file writer at 8-bit mono 31400 Hz detected\n") +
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
    close_sound();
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
    EXPECT_EQ(wave.dwLength, 3u * static_cast<uint32_t>(c.used));
    for (int frame = 0; frame < 8; ++frame) process_sound();
    close_sound();
  }
}

TEST_F(Sound, RingOfThreeChunksRefilledInOrder) {
  record_to("ring.wav");
  int result = -1;
  init_with_input("", &result);
  ASSERT_EQ(app_data.sound_en, 1);
  tia_sound_write(0x15, 0);  // channel 0 holds its volume as a steady level

  // Frame by frame: where the voice is after the frame's update, and the
  // chunk due next afterwards. A chunk is made only once the voice has left
  // it; each block is made at the level of its frame, 4 x frame.
  struct Frame {
    int32_t position;
    int32_t due_after;
  } frames[] = {
      {523, 0}, {1046, 1024}, {1570, 1024}, {2093, 2048},
      {2616, 2048}, {68, 0}, {591, 0}, {1114, 1024},
  };
  int number = 1;
  for (const Frame& f : frames) {
    tia_sound_write(0x19, static_cast<uint8_t>(number));
    process_sound();
    EXPECT_EQ(position, f.position) << "frame " << number;
    EXPECT_EQ(chunkPosition, f.due_after) << "frame " << number;
    ++number;
  }
  // Chunk 0 made in frames 2 and 8, chunk 1 in frame 4, chunk 2 in frame 6.
  const uint8_t* data = wave.lpData;
  EXPECT_EQ(std::vector<uint8_t>(data, data + 1024), std::vector<uint8_t>(1024, 32));
  EXPECT_EQ(std::vector<uint8_t>(data + 1024, data + 2048), std::vector<uint8_t>(1024, 16));
  EXPECT_EQ(std::vector<uint8_t>(data + 2048, data + 3072), std::vector<uint8_t>(1024, 24));
  close_sound();

  // The recording: three chunks of start-up silence, then chunk 0 as made in
  // frame 2, then the start of chunk 1 as made in frame 4.
  const std::vector<uint8_t> b = read_bytes(dir_.file("ring.wav"));
  ASSERT_EQ(b.size(), 44u + 4186u);
  std::vector<uint8_t> expected(3072, 128);
  expected.insert(expected.end(), 1024, 128 + 8);
  expected.insert(expected.end(), 90, 128 + 16);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), expected);
}

// With a POKEY on the cartridge both chips share the samples: a full-volume
// channel of either is 127 / 90 of the swing, so that the six channels at
// full volume reach the top and no more. Steady levels (the TIA's control 0,
// the POKEY's volume-only bit) make every sample of a chunk alike.
TEST_F(Sound, PokeyAndTiaShareOneScale) {
  struct Case {
    int tia[2];    // volume of each TIA channel
    int pokey[4];  // volume of each POKEY channel
    uint8_t sample;
  } cases[] = {
      {{15, 0}, {0, 0, 0, 0}, 128 + 21},  // the demo's tone
      {{0, 10}, {0, 0, 0, 0}, 128 + 14},  // its noise
      {{0, 0}, {15, 0, 0, 0}, 128 + 21},
      {{15, 0}, {0, 15, 0, 0}, 128 + 42},
      {{0, 0}, {0, 0, 0, 1}, 128 + 1},
      {{15, 15}, {15, 15, 15, 15}, 255},
  };
  pokey.fitted = true;
  for (const Case& c : cases) {
    record_to("mix.wav");
    int result = -1;
    init_with_input("", &result);
    ASSERT_EQ(app_data.sound_en, 1);
    pokey_reset(machine_cycle());
    for (int n = 0; n < 2; ++n) {
      tia_sound_write(0x15 + n, 0);
      tia_sound_write(0x19 + n, static_cast<uint8_t>(c.tia[n]));
    }
    for (unsigned n = 0; n < kPokeyChannels; ++n) {
      pokey_write(kPokeyRegAUDC1 + 2 * n, static_cast<uint8_t>(0x10 | c.pokey[n]), machine_cycle());
    }
    for (int frame = 0; frame < 8; ++frame) {
      ++frames_run;
      process_sound();
    }
    close_sound();
    const std::vector<uint8_t> s = k7800_test::wav_samples(read_bytes(dir_.file("mix.wav")));
    ASSERT_GT(s.size(), 3072u);
    EXPECT_EQ(s[3071], 128) << "start-up silence";
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 3072, s.end()),
              std::vector<uint8_t>(s.size() - 3072, c.sample))
        << "TIA " << c.tia[0] << " " << c.tia[1] << ", POKEY " << c.pokey[0] << " " << c.pokey[1]
        << " " << c.pokey[2] << " " << c.pokey[3];
  }
  pokey.fitted = false;
  pokey_reset(0);
  frames_run = 0;
}

TEST_F(Sound, FailedBufferTurnsSoundOffCleanly) {
  // The layer has one wave; holding it makes the stream's buffer fail.
  AUDIOWAVE blocker{};
  blocker.dwLength = 16;
  ASSERT_EQ(ACreateAudioData(&blocker), AUDIO_ERROR_NONE);
  record_to("none.wav");
  int result = -1;
  const std::string out = init_with_input("", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(app_data.sound_en, 0);
  EXPECT_NE(out.find("    ERROR: Not enough memory\n"), std::string::npos) << out;
  EXPECT_EQ(voice, nullptr);
  EXPECT_EQ(wave.lpData, nullptr);
  process_sound();  // must not touch a buffer that does not exist
  close_sound();
  EXPECT_EQ(ADestroyAudioData(&blocker), AUDIO_ERROR_NONE);
  // The device was closed again: the next start opens it.
  app_data.sound_en = 1;
  init_with_input("", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(app_data.sound_en, 1);
}

}  // namespace
