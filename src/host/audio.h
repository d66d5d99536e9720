// Our audio device layer: a numbered device list, opening a device for 8-bit
// mono sound, one voice that plays a looped buffer of signed 8-bit samples,
// a per-frame update and the voice's play position.
//
// Devices: 0 is "No sound"; then the machine's real outputs; last, a writer
// of WAV files, which plays in emulated time (each AUpdateAudioEx call moves
// the voice on by one frame of samples, a frame lasting 1/60 s or what
// audio_set_frames_per_second says) and appends what the voice plays to the
// file.
//
// The real outputs go through SDL's audio subsystem: "Default output" (the
// output the desktop chose), then every output SDL names. Each is opened for
// signed 8-bit mono at the asked rate and SDL converts to what the hardware
// takes. SDL pulls samples from its own thread through a callback, which
// takes them from the voice; the play position therefore advances as the
// device consumes samples. "No sound" opened as a device plays in emulated
// time like the WAV writer and keeps nothing.
//
// The voice plays the library's own copy of its wave, which AWriteAudioData
// brings up to date: the caller may write into lpData while the voice plays,
// and the voice hears the new samples from the AWriteAudioData call on. It
// plays at the rate the device was opened with. One voice and one wave at a
// time.
#pragma once

#include <cstdint>

struct AUDIOINFO {
  uint32_t nDeviceId;
  uint16_t wFormat;
  uint16_t nSampleRate;
};

struct AUDIOCAPS {
  uint16_t wProductId;
  char szProductName[30];
  uint32_t dwFormats;
};

struct AUDIOWAVE {
  uint8_t* lpData;
  uint32_t dwHandle;
  uint32_t dwLength;
  uint32_t dwLoopStart;
  uint32_t dwLoopEnd;
  uint16_t nSampleRate;
  uint16_t wFormat;
};

struct audio_voice;
typedef audio_voice* HAC;

constexpr uint16_t AUDIO_FORMAT_8BITS = 0x00;
constexpr uint16_t AUDIO_FORMAT_16BITS = 0x01;
constexpr uint16_t AUDIO_FORMAT_LOOP = 0x10;
constexpr uint16_t AUDIO_FORMAT_MONO = 0x00;
constexpr uint16_t AUDIO_FORMAT_STEREO = 0x100;

constexpr uint32_t AUDIO_ERROR_NONE = 0;
constexpr uint32_t AUDIO_ERROR_INVALPARAM = 1;
constexpr uint32_t AUDIO_ERROR_BADDEVICEID = 2;
constexpr uint32_t AUDIO_ERROR_NODEVICE = 3;
constexpr uint32_t AUDIO_ERROR_NOMEMORY = 4;
constexpr uint32_t AUDIO_ERROR_NOTOPEN = 5;
constexpr uint32_t AUDIO_ERROR_FILE = 6;        // the WAV file could not be created

uint32_t AInitialize();
uint32_t AGetAudioNumDevs();
uint32_t AGetAudioDevCaps(uint32_t nDeviceId, AUDIOCAPS* lpCaps);
uint32_t AGetErrorText(uint32_t nErrorCode, char* lpText, uint32_t nSize);
uint32_t AOpenAudio(AUDIOINFO* lpInfo);
uint32_t ACloseAudio();
uint32_t AUpdateAudioEx(uint32_t nFrames);
// The frames a second of emulated time the outputs that play in it move on
// by: 60 until set, 50 for a PAL console. Fewer than 50 are taken as 50.
void audio_set_frames_per_second(uint32_t frames_per_second);
uint32_t AOpenVoices(uint32_t nVoices);
uint32_t ACloseVoices();
uint32_t ACreateAudioVoice(HAC* lphVoice);
uint32_t ADestroyAudioVoice(HAC hVoice);
uint32_t APlayVoice(HAC hVoice, AUDIOWAVE* lpWave);
uint32_t AStopVoice(HAC hVoice);
uint32_t ASetVoiceVolume(HAC hVoice, uint32_t nVolume);
uint32_t ASetVoicePanning(HAC hVoice, uint32_t nPanning);
uint32_t AGetVoicePosition(HAC hVoice, int32_t* lpPosition);
uint32_t ACreateAudioData(AUDIOWAVE* lpWave);
uint32_t ADestroyAudioData(AUDIOWAVE* lpWave);
uint32_t AWriteAudioData(AUDIOWAVE* lpWave, uint32_t dwOffset, uint32_t nCount);

// Ours: the number of the WAV writer in the device list, and the file it
// writes ("k7800.wav" unless set before AOpenAudio).
uint32_t AGetWaveWriterDeviceId();
void ASetWaveFileName(const char* filename);
const char* AGetWaveFileName();
// True once the WAV writer could not create or write its file this run.
bool AWaveFileFailed();
// Puts the WAV file's sizes right for what has reached the disk; safe to call
// from a signal handler, for a run that ends without closing the device.
void AWaveFileFixNow();
