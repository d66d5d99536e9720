// Placeholder: the real audio device layer replaces this file.
#include "host/audio.h"

#include <cstdio>

uint32_t AInitialize() { return AUDIO_ERROR_NONE; }
uint32_t AGetAudioNumDevs() { return 1; }
uint32_t AGetAudioDevCaps(uint32_t, AUDIOCAPS* caps) {
  std::snprintf(caps->szProductName, sizeof caps->szProductName, "No sound");
  return AUDIO_ERROR_NONE;
}
uint32_t AGetErrorText(uint32_t, char* text, uint32_t size) {
  std::snprintf(text, size, "Invalid device");
  return AUDIO_ERROR_NONE;
}
uint32_t AOpenAudio(AUDIOINFO*) { return AUDIO_ERROR_BADDEVICEID; }
uint32_t ACloseAudio() { return AUDIO_ERROR_NONE; }
uint32_t AUpdateAudioEx(uint32_t) { return AUDIO_ERROR_NONE; }
uint32_t AOpenVoices(uint32_t) { return AUDIO_ERROR_NONE; }
uint32_t ACloseVoices() { return AUDIO_ERROR_NONE; }
uint32_t ACreateAudioVoice(HAC*) { return AUDIO_ERROR_NONE; }
uint32_t ADestroyAudioVoice(HAC) { return AUDIO_ERROR_NONE; }
uint32_t APlayVoice(HAC, AUDIOWAVE*) { return AUDIO_ERROR_NONE; }
uint32_t AStopVoice(HAC) { return AUDIO_ERROR_NONE; }
uint32_t ASetVoiceVolume(HAC, uint32_t) { return AUDIO_ERROR_NONE; }
uint32_t ASetVoicePanning(HAC, uint32_t) { return AUDIO_ERROR_NONE; }
uint32_t AGetVoicePosition(HAC, int32_t* position) {
  *position = 0;
  return AUDIO_ERROR_NONE;
}
uint32_t ACreateAudioData(AUDIOWAVE*) { return AUDIO_ERROR_NONE; }
uint32_t ADestroyAudioData(AUDIOWAVE*) { return AUDIO_ERROR_NONE; }
uint32_t AWriteAudioData(AUDIOWAVE*, uint32_t, uint32_t) { return AUDIO_ERROR_NONE; }
uint32_t AGetWaveWriterDeviceId() { return 1; }
void ASetWaveFileName(const char*) {}
