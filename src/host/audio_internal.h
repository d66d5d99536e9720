// Inside the audio device layer: the voice that every output plays, and the
// two kinds of output behind the device list (SDL's real outputs and the WAV
// file writer). Only the audio*.cpp files include this.
#pragma once

#include <cstdint>

#include "host/audio.h"

// Plays `count` samples of the voice into `out` and moves its play position
// on; silence when no voice plays. The SDL output calls it from its own
// thread with the device locked.
void audio_voice_render(int8_t* out, uint32_t count);

// SDL's real outputs. audio_sdl_start brings up SDL's audio subsystem (and
// nothing else of SDL); false when the machine has no sound output.
bool audio_sdl_start();
int audio_sdl_output_count();   // -1: SDL cannot list them, only the default exists
const char* audio_sdl_output_name(int index);
// Opens output `index`, or the default output with -1, for signed 8-bit mono
// at info->nSampleRate and starts pulling samples from the voice.
uint32_t audio_sdl_open(int index, AUDIOINFO* info);
void audio_sdl_close();
// The lock that keeps the voice's state away from SDL's thread; no-ops when
// no SDL output is open.
void audio_sdl_lock();
void audio_sdl_unlock();
// Why the last open failed, for the error text.
const char* audio_sdl_last_error();

// The WAV file writer: 8-bit unsigned PCM, mono. The header is written at
// open and its sizes put right by audio_wav_close, which also pads the data to
// an even length. A failure to create or write is said once on standard
// output; the writer then keeps what reached the disk.
uint32_t audio_wav_open(const char* filename, uint32_t sample_rate);
void audio_wav_append(const int8_t* samples, uint32_t count);
void audio_wav_close();
// Why the file could not be created, for the error text.
const char* audio_wav_last_error();
bool audio_wav_failed();
// Async-signal-safe: the header's sizes for the bytes already written.
void audio_wav_fix_header_now();
