#include <SDL.h>

#include <cstdio>

#include "host/audio_internal.h"

static bool sdl_audio_up = false;
static SDL_AudioDeviceID sdl_device = 0;   // 0 = no SDL output open
static char sdl_error[80] = "";

// Samples SDL takes from its queue at a time: about 16 ms at 31,400 Hz, below
// the length of a frame, so that what it still holds queued goes down
// smoothly as it plays.
constexpr Uint16 kSdlBlockSamples = 512;

bool audio_sdl_start() {
  if (sdl_audio_up) return true;
  // SDL is here for sound alone: the window and the keyboard are Allegro's,
  // and Ctrl-C stays with the terminal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kestrel 7800");
  sdl_audio_up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return sdl_audio_up;
}

// -1 when the driver cannot list its outputs.
int audio_sdl_output_count() {
  if (!sdl_audio_up) return 0;
  return SDL_GetNumAudioDevices(0);
}

const char* audio_sdl_output_name(int index) {
  const char* name = sdl_audio_up ? SDL_GetAudioDeviceName(index, 0) : nullptr;
  return name != nullptr ? name : "Sound output";
}

bool audio_sdl_open(int index, int sample_rate) {
  if (!sdl_audio_up) return false;
  SDL_AudioSpec want{};
  want.freq = sample_rate;
  want.format = AUDIO_S8;
  want.channels = 1;
  want.samples = kSdlBlockSamples;
  want.callback = nullptr;  // SDL plays from its queue
  SDL_AudioSpec have{};
  const char* name = index < 0 ? nullptr : SDL_GetAudioDeviceName(index, 0);
  // With no changes allowed SDL converts our format to whatever the hardware
  // takes, so the output always takes the format it was asked for.
  sdl_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  if (sdl_device == 0) {
    std::snprintf(sdl_error, sizeof sdl_error, "%s", SDL_GetError());
    return false;
  }
  SDL_PauseAudioDevice(sdl_device, 0);
  return true;
}

void audio_sdl_push(const int8_t* samples, uint32_t count) {
  if (sdl_device != 0) SDL_QueueAudio(sdl_device, samples, count);
}

uint32_t audio_sdl_queued() { return sdl_device != 0 ? SDL_GetQueuedAudioSize(sdl_device) : 0; }

void audio_sdl_close() {
  if (sdl_device == 0) return;
  SDL_CloseAudioDevice(sdl_device);
  sdl_device = 0;
}

const char* audio_sdl_last_error() { return sdl_error; }
