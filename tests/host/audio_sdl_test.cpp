// A real output through SDL, with SDL's disk driver standing in for a sound
// card: it plays in real time and writes what it plays to a file, in the
// format it was opened with.
#include "host/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using k7800_test::read_bytes;

const std::string disk_file = "/tmp/k7800_sdl_disk_" + std::to_string(getpid()) + ".raw";

const bool disk_driver = [] {
  return setenv("SDL_AUDIODRIVER", "disk", 1) == 0 &&
         setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1) == 0;
}();

struct sigaction current_action(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

TEST(AudioSdl, OutputOpensAndPlaysTheLoopedVoice) {
  ASSERT_TRUE(disk_driver);
  const auto sigint_before = current_action(SIGINT).sa_handler;
  AInitialize();
  // SDL came up for sound alone and left the terminal's signals alone.
  EXPECT_EQ(current_action(SIGINT).sa_handler, sigint_before);
  ASSERT_GE(AGetAudioNumDevs(), 3u) << "no SDL output listed";
  AUDIOCAPS caps{};
  ASSERT_EQ(AGetAudioDevCaps(1, &caps), AUDIO_ERROR_NONE);
  EXPECT_STREQ(caps.szProductName, "Default output");

  AUDIOINFO info{1, AUDIO_FORMAT_8BITS, 31400};
  ASSERT_EQ(AOpenAudio(&info), AUDIO_ERROR_NONE);
  EXPECT_EQ(info.wFormat, AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO);
  EXPECT_EQ(info.nSampleRate, 31400);
  HAC voice = nullptr;
  ASSERT_EQ(AOpenVoices(1), AUDIO_ERROR_NONE);
  ASSERT_EQ(ACreateAudioVoice(&voice), AUDIO_ERROR_NONE);
  ASSERT_EQ(ASetVoiceVolume(voice, 64), AUDIO_ERROR_NONE);

  constexpr uint32_t kLength = 3 * 1024;
  AUDIOWAVE wave{};
  wave.dwLength = kLength;
  wave.dwLoopEnd = kLength;
  wave.nSampleRate = 31400;
  wave.wFormat = AUDIO_FORMAT_LOOP;
  ASSERT_EQ(ACreateAudioData(&wave), AUDIO_ERROR_NONE);
  std::vector<int8_t> played(kLength);
  for (uint32_t i = 0; i < kLength; ++i) {
    played[i] = static_cast<int8_t>((i * 13 + 1) % 241 - 120);  // never 0, SDL's silence
    wave.lpData[i] = static_cast<uint8_t>(played[i]);
  }
  ASSERT_EQ(AWriteAudioData(&wave, 0, kLength), AUDIO_ERROR_NONE);
  ASSERT_EQ(APlayVoice(voice, &wave), AUDIO_ERROR_NONE);

  // The device consumes the voice by itself; AUpdateAudioEx only lets it.
  // Wait for it to go round the loop once and into the second chunk.
  int32_t position = 0;
  bool wrapped = false;
  int32_t last = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(wrapped && position >= 1024) && std::chrono::steady_clock::now() < give_up) {
    AUpdateAudioEx(1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(AGetVoicePosition(voice, &position), AUDIO_ERROR_NONE);
    ASSERT_GE(position, 0);
    ASSERT_LT(position, static_cast<int32_t>(kLength));
    if (position < last) wrapped = true;
    last = position;
  }
  EXPECT_TRUE(wrapped && position >= 1024) << "the play position did not go round the loop";
  EXPECT_EQ(AStopVoice(voice), AUDIO_ERROR_NONE);
  EXPECT_EQ(ADestroyAudioData(&wave), AUDIO_ERROR_NONE);
  EXPECT_EQ(ADestroyAudioVoice(voice), AUDIO_ERROR_NONE);
  EXPECT_EQ(ACloseVoices(), AUDIO_ERROR_NONE);
  EXPECT_EQ(ACloseAudio(), AUDIO_ERROR_NONE);

  // The device got the whole loop once, then its start again, unchanged.
  const std::vector<uint8_t> raw = read_bytes(disk_file);
  std::remove(disk_file.c_str());
  std::vector<uint8_t> expected(played.begin(), played.end());
  expected.insert(expected.end(), played.begin(), played.begin() + 512);
  auto found = std::search(raw.begin(), raw.end(), expected.begin(), expected.end());
  EXPECT_NE(found, raw.end()) << "the disk output does not hold the voice's samples ("
                              << raw.size() << " bytes)";
}

}  // namespace
