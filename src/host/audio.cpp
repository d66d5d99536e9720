#include "host/audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/audio_internal.h"

// The device list.

enum class AudioOutput { kNoSound, kSdl, kWaveWriter };

struct AudioDevice {
  AudioOutput output;
  int sdl_index;          // SDL's number of the output; -1 = the default output
  std::string name;
};

static std::vector<AudioDevice> audio_devices;
static bool audio_initialized = false;
static std::string wave_file_name = "k7800.wav";

// The open device.
static const AudioDevice* audio_open_device = nullptr;
static uint32_t audio_open_rate = 0;
static uint32_t audio_frame_rest = 0;   // samples' fraction carried between frames
static uint32_t audio_frames_per_second = 60;
static bool voices_open = false;

constexpr uint32_t kFewestFramesPerSecond = 50;
constexpr uint32_t kMaxVolume = 64;
constexpr uint32_t kMaxPanning = 255;
constexpr uint32_t kMaxSampleRate = 65535;

// The one voice, and the one wave it may play. The voice plays wave_copy, the
// library's own copy of the wave's samples, so that the caller's writes into
// lpData never meet the SDL thread.
struct audio_voice {
  bool created = false;
  bool playing = false;
  uint32_t volume = kMaxVolume;
  uint32_t panning = kMaxPanning / 2 + 1;
  uint32_t position = 0;
  uint32_t length = 0;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;
  bool looped = false;
};

static audio_voice the_voice;
static AUDIOWAVE* registered_wave = nullptr;
static std::vector<int8_t> wave_copy;
constexpr uint32_t kWaveHandle = 1;

static void add_device(AudioOutput output, int sdl_index, const char* name) {
  audio_devices.push_back(AudioDevice{output, sdl_index, name});
}

uint32_t AInitialize() {
  if (audio_initialized) return AUDIO_ERROR_NONE;
  audio_initialized = true;
  add_device(AudioOutput::kNoSound, -1, "No sound");
  // A driver that cannot name its outputs (-1) still has a default one; a
  // driver that names none (ALSA without a sound card) has nothing to open.
  const int outputs = audio_sdl_start() ? audio_sdl_output_count() : 0;
  if (outputs != 0) add_device(AudioOutput::kSdl, -1, "Default output");
  for (int i = 0; i < outputs; ++i) add_device(AudioOutput::kSdl, i, audio_sdl_output_name(i));
  add_device(AudioOutput::kWaveWriter, -1, "WAV file writer");
  return AUDIO_ERROR_NONE;
}

uint32_t AGetAudioNumDevs() {
  AInitialize();
  return static_cast<uint32_t>(audio_devices.size());
}

uint32_t AGetWaveWriterDeviceId() { return AGetAudioNumDevs() - 1; }

void ASetWaveFileName(const char* filename) { wave_file_name = filename; }

const char* AGetWaveFileName() { return wave_file_name.c_str(); }

bool AWaveFileFailed() { return audio_wav_failed(); }

void AWaveFileFixNow() { audio_wav_fix_header_now(); }

uint32_t AGetAudioDevCaps(uint32_t nDeviceId, AUDIOCAPS* lpCaps) {
  if (lpCaps == nullptr) return AUDIO_ERROR_INVALPARAM;
  if (nDeviceId >= AGetAudioNumDevs()) return AUDIO_ERROR_BADDEVICEID;
  const AudioDevice& device = audio_devices[nDeviceId];
  lpCaps->wProductId = static_cast<uint16_t>(nDeviceId);
  std::snprintf(lpCaps->szProductName, sizeof lpCaps->szProductName, "%s", device.name.c_str());
  lpCaps->dwFormats = AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO;
  return AUDIO_ERROR_NONE;
}

uint32_t AGetErrorText(uint32_t nErrorCode, char* lpText, uint32_t nSize) {
  if (lpText == nullptr || nSize == 0) return AUDIO_ERROR_INVALPARAM;
  const char* text;
  switch (nErrorCode) {
    case AUDIO_ERROR_NONE: text = "No error"; break;
    case AUDIO_ERROR_INVALPARAM: text = "Invalid parameter"; break;
    case AUDIO_ERROR_BADDEVICEID: text = "Invalid sound device number"; break;
    case AUDIO_ERROR_NODEVICE: text = "Sound device could not be opened"; break;
    case AUDIO_ERROR_NOMEMORY: text = "Not enough memory"; break;
    case AUDIO_ERROR_NOTOPEN: text = "Sound device is not open"; break;
    case AUDIO_ERROR_FILE: text = "WAV file could not be created"; break;
    default: text = "Unknown sound error"; break;
  }
  // SDL's own words say best why an output did not open.
  if (nErrorCode == AUDIO_ERROR_NODEVICE && audio_sdl_last_error()[0] != '\0') {
    text = audio_sdl_last_error();
  }
  std::string file_text;
  if (nErrorCode == AUDIO_ERROR_FILE && audio_wav_last_error()[0] != '\0') {
    file_text = std::string("WAV file could not be created: ") + audio_wav_last_error();
    text = file_text.c_str();
  }
  std::snprintf(lpText, nSize, "%s", text);
  return AUDIO_ERROR_NONE;
}

uint32_t AOpenAudio(AUDIOINFO* lpInfo) {
  if (lpInfo == nullptr || lpInfo->nSampleRate == 0) return AUDIO_ERROR_INVALPARAM;
  if (audio_open_device != nullptr) return AUDIO_ERROR_INVALPARAM;
  if (lpInfo->nDeviceId >= AGetAudioNumDevs()) return AUDIO_ERROR_BADDEVICEID;
  const AudioDevice& device = audio_devices[lpInfo->nDeviceId];
  // Every output plays 8-bit mono; the request record says so afterwards.
  lpInfo->wFormat = AUDIO_FORMAT_8BITS | AUDIO_FORMAT_MONO;
  uint32_t result = AUDIO_ERROR_NONE;
  if (device.output == AudioOutput::kSdl) result = audio_sdl_open(device.sdl_index, lpInfo);
  if (device.output == AudioOutput::kWaveWriter) {
    result = audio_wav_open(wave_file_name.c_str(), lpInfo->nSampleRate);
  }
  if (result != AUDIO_ERROR_NONE) return result;
  audio_open_device = &device;
  audio_open_rate = lpInfo->nSampleRate;
  audio_frame_rest = 0;
  return AUDIO_ERROR_NONE;
}

uint32_t ACloseAudio() {
  if (audio_open_device == nullptr) return AUDIO_ERROR_NOTOPEN;
  if (audio_open_device->output == AudioOutput::kSdl) audio_sdl_close();
  if (audio_open_device->output == AudioOutput::kWaveWriter) audio_wav_close();
  audio_open_device = nullptr;
  return AUDIO_ERROR_NONE;
}

// Outputs in emulated time move on by one frame of samples per call; the
// fraction of a sample left over is carried into the next frame.
static uint32_t samples_in_next_frame() {
  audio_frame_rest += audio_open_rate;
  const uint32_t count = audio_frame_rest / audio_frames_per_second;
  audio_frame_rest %= audio_frames_per_second;
  return count;
}

void audio_set_frames_per_second(uint32_t frames_per_second) {
  audio_frames_per_second = std::max(frames_per_second, kFewestFramesPerSecond);
  audio_frame_rest = 0;
}

uint32_t AUpdateAudioEx(uint32_t) {
  if (audio_open_device == nullptr) return AUDIO_ERROR_NOTOPEN;
  // A real output takes samples from its own thread, as it plays them.
  if (audio_open_device->output == AudioOutput::kSdl) return AUDIO_ERROR_NONE;
  static int8_t frame[kMaxSampleRate / kFewestFramesPerSecond + 1];
  const uint32_t count = samples_in_next_frame();
  audio_voice_render(frame, count);
  if (audio_open_device->output == AudioOutput::kWaveWriter) audio_wav_append(frame, count);
  return AUDIO_ERROR_NONE;
}

// The voice.

void audio_voice_render(int8_t* out, uint32_t count) {
  audio_voice& v = the_voice;
  for (uint32_t i = 0; i < count; ++i) {
    if (!v.playing) {
      out[i] = 0;
      continue;
    }
    out[i] = static_cast<int8_t>(wave_copy[v.position] * static_cast<int>(v.volume) /
                                 static_cast<int>(kMaxVolume));
    ++v.position;
    if (v.looped && v.position >= v.loop_end) v.position = v.loop_start;
    if (v.position >= v.length) v.playing = false;
  }
}

static bool is_voice(HAC hVoice) { return hVoice == &the_voice && the_voice.created; }

static bool is_registered(const AUDIOWAVE* lpWave) {
  return lpWave != nullptr && lpWave == registered_wave && lpWave->dwHandle == kWaveHandle;
}

uint32_t AOpenVoices(uint32_t nVoices) {
  if (audio_open_device == nullptr) return AUDIO_ERROR_NOTOPEN;
  if (nVoices != 1) return AUDIO_ERROR_INVALPARAM;
  voices_open = true;
  return AUDIO_ERROR_NONE;
}

uint32_t ACloseVoices() {
  if (!voices_open) return AUDIO_ERROR_NOTOPEN;
  if (the_voice.created) ADestroyAudioVoice(&the_voice);
  voices_open = false;
  return AUDIO_ERROR_NONE;
}

uint32_t ACreateAudioVoice(HAC* lphVoice) {
  if (lphVoice == nullptr) return AUDIO_ERROR_INVALPARAM;
  *lphVoice = nullptr;
  if (!voices_open) return AUDIO_ERROR_NOTOPEN;
  if (the_voice.created) return AUDIO_ERROR_NOMEMORY;  // the one voice is taken
  audio_sdl_lock();
  the_voice = audio_voice{};
  the_voice.created = true;
  audio_sdl_unlock();
  *lphVoice = &the_voice;
  return AUDIO_ERROR_NONE;
}

uint32_t ADestroyAudioVoice(HAC hVoice) {
  if (!is_voice(hVoice)) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  hVoice->playing = false;
  hVoice->created = false;
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}

uint32_t APlayVoice(HAC hVoice, AUDIOWAVE* lpWave) {
  if (!is_voice(hVoice) || !is_registered(lpWave)) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  hVoice->position = 0;
  hVoice->length = lpWave->dwLength;
  hVoice->looped = (lpWave->wFormat & AUDIO_FORMAT_LOOP) != 0;
  hVoice->loop_start = lpWave->dwLoopStart;
  hVoice->loop_end = lpWave->dwLoopEnd;
  hVoice->playing = true;
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}

uint32_t AStopVoice(HAC hVoice) {
  if (!is_voice(hVoice)) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  hVoice->playing = false;
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}

uint32_t ASetVoiceVolume(HAC hVoice, uint32_t nVolume) {
  if (!is_voice(hVoice) || nVolume > kMaxVolume) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  hVoice->volume = nVolume;
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}

uint32_t ASetVoicePanning(HAC hVoice, uint32_t nPanning) {
  if (!is_voice(hVoice) || nPanning > kMaxPanning) return AUDIO_ERROR_INVALPARAM;
  // Every output is mono; the panning is kept and has no effect.
  hVoice->panning = nPanning;
  return AUDIO_ERROR_NONE;
}

uint32_t AGetVoicePosition(HAC hVoice, int32_t* lpPosition) {
  if (!is_voice(hVoice) || lpPosition == nullptr) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  *lpPosition = static_cast<int32_t>(hVoice->position);
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}

// The wave's samples.

uint32_t ACreateAudioData(AUDIOWAVE* lpWave) {
  if (lpWave == nullptr || lpWave->dwLength == 0) return AUDIO_ERROR_INVALPARAM;
  if (lpWave->wFormat & (AUDIO_FORMAT_16BITS | AUDIO_FORMAT_STEREO)) return AUDIO_ERROR_INVALPARAM;
  const bool looped = (lpWave->wFormat & AUDIO_FORMAT_LOOP) != 0;
  if (looped && (lpWave->dwLoopStart >= lpWave->dwLoopEnd || lpWave->dwLoopEnd > lpWave->dwLength)) {
    return AUDIO_ERROR_INVALPARAM;
  }
  if (registered_wave != nullptr) return AUDIO_ERROR_NOMEMORY;  // the one wave is taken
  uint8_t* data = new (std::nothrow) uint8_t[lpWave->dwLength]();
  if (data == nullptr) return AUDIO_ERROR_NOMEMORY;
  audio_sdl_lock();
  try {
    wave_copy.assign(lpWave->dwLength, 0);
  } catch (const std::bad_alloc&) {
    audio_sdl_unlock();
    delete[] data;
    return AUDIO_ERROR_NOMEMORY;
  }
  audio_sdl_unlock();
  lpWave->lpData = data;
  lpWave->dwHandle = kWaveHandle;
  registered_wave = lpWave;
  return AUDIO_ERROR_NONE;
}

uint32_t ADestroyAudioData(AUDIOWAVE* lpWave) {
  if (!is_registered(lpWave)) return AUDIO_ERROR_INVALPARAM;
  audio_sdl_lock();
  the_voice.playing = false;
  wave_copy.clear();
  audio_sdl_unlock();
  delete[] lpWave->lpData;
  lpWave->lpData = nullptr;
  lpWave->dwHandle = 0;
  registered_wave = nullptr;
  return AUDIO_ERROR_NONE;
}

uint32_t AWriteAudioData(AUDIOWAVE* lpWave, uint32_t dwOffset, uint32_t nCount) {
  if (!is_registered(lpWave)) return AUDIO_ERROR_INVALPARAM;
  if (dwOffset > lpWave->dwLength || nCount > lpWave->dwLength - dwOffset) {
    return AUDIO_ERROR_INVALPARAM;
  }
  audio_sdl_lock();
  std::memcpy(wave_copy.data() + dwOffset, lpWave->lpData + dwOffset, nCount);
  audio_sdl_unlock();
  return AUDIO_ERROR_NONE;
}
