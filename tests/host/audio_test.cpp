#include "host/audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using k7800_test::le32;

namespace {

using k7800_test::read_bytes;
using k7800_test::TempDir;

// SDL's dummy driver stands in for whatever this machine has, so the list
// is the same everywhere: No sound, two SDL entries, the WAV writer.
const bool dummy_driver = [] { return setenv("SDL_AUDIODRIVER", "dummy", 1) == 0; }();

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Checks a whole 8-bit mono PCM header and returns its data size.
uint32_t check_wav_header(const std::vector<uint8_t>& b, uint32_t rate) {
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return 0;
  EXPECT_EQ(tag(b, 0), "RIFF");
  EXPECT_EQ(tag(b, 8), "WAVE");
  EXPECT_EQ(tag(b, 12), "fmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 1);  // mono
  EXPECT_EQ(le32(b, 24), rate);
  EXPECT_EQ(le32(b, 28), rate);
  EXPECT_EQ(le16(b, 32), 1);
  EXPECT_EQ(le16(b, 34), 8);
  EXPECT_EQ(tag(b, 36), "data");
  const uint32_t data = le32(b, 40);
  EXPECT_EQ(le32(b, 4), 36 + data + (data & 1));
  EXPECT_EQ(b.size(), 44 + data + (data & 1));
  return data;
}

uint32_t open_wave_writer(const std::string& file, uint16_t rate = 31400) {
  ASetWaveFileName(file.c_str());
  AUDIOINFO info{AGetWaveWriterDeviceId(), AUDIO_FORMAT_8BITS, rate};
  const uint32_t result = AOpenAudio(&info);
  if (result == AUDIO_ERROR_NONE) {
    EXPECT_EQ(info.wFormat, AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO);
    EXPECT_EQ(info.nSampleRate, rate);
  }
  return result;
}

std::string error_text(uint32_t code, uint32_t size = 255) {
  char text[256];
  AGetErrorText(code, text, size);
  return text;
}

TEST(AudioDevices, ListAndRefusals) {
  ASSERT_TRUE(dummy_driver);
  AInitialize();
  const uint32_t count = AGetAudioNumDevs();
  ASSERT_EQ(count, 4u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    AUDIOCAPS caps{};
    ASSERT_EQ(AGetAudioDevCaps(i, &caps), AUDIO_ERROR_NONE);
    names.push_back(caps.szProductName);
  }
  EXPECT_EQ(names.front(), "No sound");
  EXPECT_EQ(names[1], "Default output");
  EXPECT_EQ(names.back(), "WAV file writer");
  EXPECT_EQ(AGetWaveWriterDeviceId(), count - 1);
  EXPECT_STREQ(AGetWaveFileName(), "k7800.wav");

  AUDIOCAPS caps{};
  EXPECT_EQ(AGetAudioDevCaps(count, &caps), AUDIO_ERROR_BADDEVICEID);
  for (uint32_t id : {count, 0xFFFFFFFFu, static_cast<uint32_t>('a' - '0')}) {
    AUDIOINFO info{id, AUDIO_FORMAT_8BITS, 31400};
    const uint32_t result = AOpenAudio(&info);
    EXPECT_EQ(result, AUDIO_ERROR_BADDEVICEID) << id;
    EXPECT_EQ(error_text(result), "Invalid sound device number");
  }
  EXPECT_EQ(error_text(AUDIO_ERROR_BADDEVICEID, 8), "Invalid");
  EXPECT_EQ(error_text(999), "Unknown sound error");
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NOTOPEN);
}

TEST(AudioDevices, WaveFileThatCannotBeCreated) {
  TempDir dir;
  const uint32_t result = open_wave_writer(dir.file("no/such/dir.wav"));
  EXPECT_EQ(result, AUDIO_ERROR_FILE);
  EXPECT_EQ(error_text(result), "WAV file could not be created: " + dir.file("no/such/dir.wav") +
                                    ": No such file or directory");
  EXPECT_TRUE(AWaveFileFailed());
  // Nothing was left open.
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NOTOPEN);
  ASSERT_EQ(open_wave_writer(dir.file("ok.wav")), AUDIO_ERROR_NONE);
  EXPECT_FALSE(AWaveFileFailed());
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);
}

TEST(AudioDevices, WaveWriteThatFailsIsSaidOnceAndTheDeviceNodeStays) {
  TempDir dir;
  const std::string full = dir.file("full");
  // A device like /dev/full, whose every write fails for lack of space.
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod needs root";
  testing::internal::CaptureStdout();
  ASSERT_EQ(open_wave_writer(full), AUDIO_ERROR_NONE);
  for (int frame = 0; frame < 120; ++frame) AUpdateAudioEx(1024);  // more than one write's worth
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Could not write the recording " + full + ": No space left on device\n");
  EXPECT_TRUE(AWaveFileFailed());
  struct stat info {};
  ASSERT_EQ(stat(full.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A PAL console's 50 frames are a second, as NTSC's 60 are; whatever rate is
// asked, a frame's samples fit (fewer than 50 frames a second count as 50).
TEST(AudioDevices, WaveWriterFramesFollowTheTvStandardsRate) {
  const struct {
    uint32_t asked;
    uint32_t frames;  // a second's worth
  } cases[] = {{60, 60}, {50, 50}, {0, 50}, {1, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempDir dir;
    ASSERT_EQ(open_wave_writer(dir.file("tv.wav"), 65535), AUDIO_ERROR_NONE);
    audio_set_frames_per_second(c.asked);
    for (uint32_t frame = 0; frame < c.frames; ++frame) ASSERT_EQ(AUpdateAudioEx(1024), AUDIO_ERROR_NONE);
    EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);
    EXPECT_EQ(check_wav_header(read_bytes(dir.file("tv.wav")), 65535), 65535u);
  }
  audio_set_frames_per_second(60);
}

// A looped wave of 3000 samples, a different value at each offset.
int8_t pattern(uint32_t i) { return static_cast<int8_t>((i * 7 + i / 256) & 0xFF); }

TEST(AudioDevices, WaveWriterRecordsTheVoiceInEmulatedTime) {
  TempDir dir;
  const std::string file = dir.file("voice.wav");
  ASSERT_EQ(open_wave_writer(file), AUDIO_ERROR_NONE);
  HAC voice = nullptr;
  EXPECT_EQ(ACreateAudioVoice(&voice), AUDIO_ERROR_NOTOPEN);
  ASSERT_EQ(AOpenVoices(1), AUDIO_ERROR_NONE);
  ASSERT_EQ(ACreateAudioVoice(&voice), AUDIO_ERROR_NONE);
  ASSERT_EQ(ASetVoiceVolume(voice, 64), AUDIO_ERROR_NONE);
  ASSERT_EQ(ASetVoicePanning(voice, 128), AUDIO_ERROR_NONE);

  constexpr uint32_t kLength = 3000;
  AUDIOWAVE wave{};
  wave.dwLength = kLength;
  wave.dwLoopEnd = kLength;
  wave.nSampleRate = 31400;
  wave.wFormat = AUDIO_FORMAT_LOOP;
  ASSERT_EQ(ACreateAudioData(&wave), AUDIO_ERROR_NONE);
  ASSERT_NE(wave.lpData, nullptr);
  AUDIOWAVE second = wave;
  EXPECT_EQ(ACreateAudioData(&second), AUDIO_ERROR_NOMEMORY);
  for (uint32_t i = 0; i < kLength; ++i) wave.lpData[i] = static_cast<uint8_t>(pattern(i));
  EXPECT_EQ(AWriteAudioData(&wave, 1, 0xFFFFFFFFu), AUDIO_ERROR_INVALPARAM);
  ASSERT_EQ(AWriteAudioData(&wave, 0, kLength), AUDIO_ERROR_NONE);
  ASSERT_EQ(APlayVoice(voice, &wave), AUDIO_ERROR_NONE);

  // Samples written into lpData reach the voice only through AWriteAudioData.
  std::memset(wave.lpData, 0x55, 100);
  std::vector<int8_t> heard(kLength);
  for (uint32_t i = 0; i < kLength; ++i) heard[i] = pattern(i);

  for (uint32_t frame = 1; frame <= 60; ++frame) {
    ASSERT_EQ(AUpdateAudioEx(1024), AUDIO_ERROR_NONE);
    int32_t position = -1;
    ASSERT_EQ(AGetVoicePosition(voice, &position), AUDIO_ERROR_NONE);
    EXPECT_EQ(position, static_cast<int32_t>(frame * 31400 / 60 % kLength)) << frame;
    if (frame == 30) {
      // Until the end the file holds a whole header whose sizes say "empty",
      // and AWaveFileFixNow (the signal path) makes them true for what has
      // reached the disk.
      const std::vector<uint8_t> early = read_bytes(file);
      ASSERT_GE(early.size(), 44u);
      EXPECT_EQ(tag(early, 36), "data");
      EXPECT_EQ(le32(early, 40), 0u);
      AWaveFileFixNow();
      const std::vector<uint8_t> fixed = read_bytes(file);
      EXPECT_EQ(le32(fixed, 40), fixed.size() - 44);
      std::memset(wave.lpData + 200, 0x66, 100);
      ASSERT_EQ(AWriteAudioData(&wave, 200, 100), AUDIO_ERROR_NONE);
    }
  }
  EXPECT_EQ(AStopVoice(voice), AUDIO_ERROR_NONE);
  EXPECT_EQ(ADestroyAudioData(&wave), AUDIO_ERROR_NONE);
  EXPECT_EQ(wave.lpData, nullptr);
  EXPECT_EQ(ADestroyAudioVoice(voice), AUDIO_ERROR_NONE);
  EXPECT_EQ(ACloseVoices(), AUDIO_ERROR_NONE);
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);

  const std::vector<uint8_t> b = read_bytes(file);
  ASSERT_EQ(check_wav_header(b, 31400), 31400u);
  const uint32_t rewritten_from = 15700;
  for (uint32_t j = 0; j < 31400; ++j) {
    const uint32_t at = j % kLength;
    int8_t expected = heard[at];
    if (j >= rewritten_from && at >= 200 && at < 300) expected = 0x66;
    ASSERT_EQ(b[44 + j], static_cast<uint8_t>(expected + 128)) << "sample " << j;
  }
}

TEST(AudioDevices, WaveWriterWithoutAVoiceRecordsSilenceAndPadsOddData) {
  TempDir dir;
  const std::string file = dir.file("silence.wav");
  ASSERT_EQ(open_wave_writer(file, 31399), AUDIO_ERROR_NONE);
  for (int frame = 0; frame < 3; ++frame) AUpdateAudioEx(1024);  // 3 x 31399 / 60 samples
  ASSERT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);
  const std::vector<uint8_t> b = read_bytes(file);
  ASSERT_EQ(check_wav_header(b, 31399), 1569u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.begin() + 44 + 1569),
            std::vector<uint8_t>(1569, 128));
}

}  // namespace
