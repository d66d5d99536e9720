// The sound stream: one voice loops over a buffer of three chunks of
// sound_buf samples; once per frame the chunk due next is refilled from the
// TIA sound generator as soon as the voice has left it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/console.h"
#include "host/msdos.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "settings/resource.h"
#include "tia/tia.h"

HAC voice;
AUDIOWAVE wave;
int32_t position;
int32_t chunkPosition;

constexpr int kChunksInBuffer = 3;
constexpr int kDefaultSoundBuf = 1024;
// Two seconds of sound per chunk; larger chunks only add latency.
constexpr int kMaxSoundBuf = 65536;
constexpr int kMaxSingleKeyDevices = 9;
constexpr uint32_t kFullVolume = 64;
constexpr uint32_t kCentrePanning = 128;
constexpr uint32_t kErrorTextSize = 4096 + 80;   // room for a file name

static int32_t chunk_length;   // B, the chunk length the buffer was made with

static void check_sound_buf() {
  if (app_data.sound_buf >= 1 && app_data.sound_buf <= kMaxSoundBuf) return;
  std::printf("    sound_buf %d is outside 1-%d, using %d\n", app_data.sound_buf, kMaxSoundBuf,
              kDefaultSoundBuf);
  app_data.sound_buf = kDefaultSoundBuf;
}

static void print_audio_error(uint32_t error) {
  char text[kErrorTextSize + 1];
  AGetErrorText(error, text, kErrorTextSize);
  std::printf("    ERROR: %s\n", text);
}

// Up to nine devices one key chooses, without Enter or echo; beyond that the
// user types the number and Enter. The end of input chooses 0, "No sound";
// anything else that is no digit gives a number that is no device.
static int read_device_choice(uint32_t device_count) {
  if (device_count > kMaxSingleKeyDevices) {
    char line[80];
    const int got = console_getline(line, sizeof line);
    if (got == kConsoleLineEnd) return 0;
    if (got == kConsoleLineTooLong) return -1;
    int choice;
    return std::sscanf(line, "%d", &choice) == 1 ? choice : -1;
  }
  const int c = getch();
  return c == kConsoleEof ? 0 : c - '0';
}

// The device stored in the settings, by name, since numbers change with the
// machine's outputs; -1 when it is not among them.
static int stored_device(uint32_t device_count) {
  for (uint32_t i = 0; i < device_count; ++i) {
    AUDIOCAPS caps{};
    AGetAudioDevCaps(i, &caps);
    if (std::strcmp(caps.szProductName, app_data.sound_device) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The prompt's answer is remembered for the next run when it names a device.
static int ask_for_device(uint32_t device_count) {
  const int choice = read_device_choice(device_count);
  if (choice >= 0 && static_cast<uint32_t>(choice) < device_count) {
    AUDIOCAPS caps{};
    AGetAudioDevCaps(static_cast<uint32_t>(choice), &caps);
    std::snprintf(app_data.sound_device, sizeof app_data.sound_device, "%s", caps.szProductName);
    app_data.sound_device_chosen = 1;
  }
  return choice;
}

// -wav records; -sound=N names the device; otherwise the one stored, unless
// -sound=ask. The prompt decides when none of them does.
static int choose_device() {
  const uint32_t count = AGetAudioNumDevs();
  if (app_data.wav[0] != '\0') return static_cast<int>(AGetWaveWriterDeviceId());
  if (app_data.sound_number_given) {
    if (static_cast<uint32_t>(app_data.sound_number) < count) return app_data.sound_number;
    std::printf("    There is no sound device %d\n", app_data.sound_number);
  } else if (!app_data.sound_ask && app_data.sound_device[0] != '\0') {
    if (const int stored = stored_device(count); stored >= 0) {
      std::printf("    Sound device %d, %s, as last chosen\n", stored, app_data.sound_device);
      return stored;
    }
    std::printf("    The sound device last chosen, %s, is not here\n", app_data.sound_device);
  }
  return ask_for_device(count);
}

static void list_devices() {
  std::printf("    Available sound cards:\n");
  for (uint32_t i = 0; i < AGetAudioNumDevs(); ++i) {
    AUDIOCAPS caps{};
    AGetAudioDevCaps(i, &caps);
    std::printf("      %2d. %s\n", static_cast<int>(i), caps.szProductName);
  }
  std::printf("\n");
}

// Everything the voice needs after the device is open; on a failure what was
// made is released again and the error returned.
static uint32_t start_voice() {
  uint32_t error = AOpenVoices(1);
  if (error == AUDIO_ERROR_NONE) error = ACreateAudioVoice(&voice);
  if (error != AUDIO_ERROR_NONE) {
    voice = nullptr;
    return error;
  }
  ASetVoiceVolume(voice, kFullVolume);
  ASetVoicePanning(voice, kCentrePanning);
  wave = AUDIOWAVE{};
  wave.nSampleRate = kSoundRate;
  wave.dwLength = static_cast<uint32_t>(kChunksInBuffer * chunk_length);
  wave.dwLoopStart = 0;
  wave.dwLoopEnd = wave.dwLength;
  wave.wFormat = AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO | AUDIO_FORMAT_LOOP;
  error = ACreateAudioData(&wave);
  if (error == AUDIO_ERROR_NONE) {
    for (uint32_t i = 0; i < wave.dwLength; ++i) wave.lpData[i] = 0;
    error = APlayVoice(voice, &wave);
  }
  if (error != AUDIO_ERROR_NONE) {
    if (wave.lpData != nullptr) ADestroyAudioData(&wave);
    ADestroyAudioVoice(voice);
    voice = nullptr;
  }
  return error;
}

int init_sound() {
  check_sound_buf();
  chunk_length = app_data.sound_buf;
  const bool recording = app_data.wav[0] != '\0';
  if (recording) ASetWaveFileName(app_data.wav);
  AInitialize();
  list_devices();
  const int choice = choose_device();
  if (choice == 0) {
    app_data.sound_en = 0;
    return 0;
  }
  tia_sound_init(kSoundRate, kSoundRate);
  audio_set_frames_per_second(static_cast<uint32_t>(maria_frames_per_second()));
  // The stream plays a second of samples per second of frames of the machine.
  pokey_set_sample_rate(kSoundRate, static_cast<uint32_t>(maria_frames_per_second() *
                                                          maria_scanlines_per_frame() *
                                                          kCyclesPerScanline));
  chunkPosition = 0;
  AUDIOINFO info{};
  info.nDeviceId = static_cast<uint32_t>(choice);
  info.wFormat = AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO;
  info.nSampleRate = kSoundRate;
  if (uint32_t error = AOpenAudio(&info); error != AUDIO_ERROR_NONE) {
    print_audio_error(error);
    app_data.sound_en = 0;
    return 1;
  }
  AUDIOCAPS caps{};
  AGetAudioDevCaps(info.nDeviceId, &caps);
  std::printf("    %s at %d-bit %s %u Hz detected\n", caps.szProductName,
              (info.wFormat & AUDIO_FORMAT_16BITS) ? 16 : 8,
              (info.wFormat & AUDIO_FORMAT_STEREO) ? "stereo" : "mono",
              static_cast<unsigned>(info.nSampleRate));
  if (info.nDeviceId == AGetWaveWriterDeviceId()) std::printf("    Recording to %s\n", AGetWaveFileName());
  if (uint32_t error = start_voice(); error != AUDIO_ERROR_NONE) {
    print_audio_error(error);
    ACloseVoices();
    ACloseAudio();
    app_data.sound_en = 0;
    return 1;
  }
  return 0;
}

// The cartridge's POKEY joins the TIA in the same samples. A full-volume
// channel of either chip is equally loud, and the six channels at full
// volume (90 steps) make the largest sample, so nothing clips. The TIA's
// sample counts 4 a step.
constexpr uint32_t kMixSteps = 90;
constexpr uint32_t kMixPeak = 127;
constexpr uint32_t kTiaStep = 4;

static uint16_t pokey_block[kMaxSoundBuf];
static uint16_t pokey_last_sample;

// The POKEY's samples come as the CPU ran, about one frame's worth a frame; a
// block takes the oldest. Should the chip be behind (at the start), the block
// begins with its last level held; samples beyond one block's worth are old
// and go, so that the chip never lags the TIA further.
static void mix_pokey(uint8_t* block, unsigned n) {
  pokey_run_to(machine_cycle());
  const unsigned got = pokey_take_samples(pokey_block + (n - std::min(n, pokey_samples_waiting())), n);
  const unsigned missing = n - got;
  for (unsigned i = 0; i < missing; ++i) pokey_block[i] = got > 0 ? pokey_block[missing] : pokey_last_sample;
  if (n > 0) pokey_last_sample = pokey_block[n - 1];
  pokey_keep_newest(n);
  constexpr uint32_t kScale = kMixSteps * kPokeyLevelOne;
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t steps = block[i] * (kPokeyLevelOne / kTiaStep) + pokey_block[i];
    block[i] = static_cast<uint8_t>((steps * kMixPeak + kScale / 2) / kScale);
  }
}

void process_sound() {
  // Sound that went off leaves no buffer to write into.
  if (voice == nullptr || wave.lpData == nullptr) return;
  AUpdateAudioEx(static_cast<uint32_t>(chunk_length));
  AGetVoicePosition(voice, &position);
  if (chunkPosition <= position && position < chunkPosition + chunk_length) return;
  tia_sound_process(wave.lpData + chunkPosition, static_cast<unsigned>(chunk_length));
  if (pokey.fitted) mix_pokey(wave.lpData + chunkPosition, static_cast<unsigned>(chunk_length));
  const int32_t filled = chunkPosition;
  chunkPosition += chunk_length;
  AWriteAudioData(&wave, static_cast<uint32_t>(filled), static_cast<uint32_t>(chunk_length));
  if (static_cast<uint32_t>(chunkPosition) >= wave.dwLength) chunkPosition = 0;
}

void close_sound() {
  if (!app_data.sound_en) return;
  AStopVoice(voice);
  ADestroyAudioData(&wave);
  ADestroyAudioVoice(voice);
  ACloseVoices();
  ACloseAudio();
  voice = nullptr;
}
