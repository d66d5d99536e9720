#include <cstdio>

#include "host/audio_internal.h"

static FILE* wav_file = nullptr;
static uint32_t wav_data_bytes = 0;   // sample bytes written after the header
static uint32_t wav_sample_rate = 0;

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kRiffSizeOffset = 4;
constexpr uint32_t kDataSizeOffset = 40;
// What the RIFF size counts besides the data: "WAVE", the fmt chunk, the data
// chunk's own header.
constexpr uint32_t kRiffOverhead = kWavHeaderBytes - 8;
// The size fields are 32 bits wide; the data stops growing before they wrap.
constexpr uint32_t kWavMaxDataBytes = 0xFFFFFFFFu - kRiffOverhead - 1;
// Signed samples become unsigned PCM, whose rest level is 128.
constexpr int kUnsignedPcmOffset = 128;

static void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

static void put_le16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

static void wav_write_header(uint32_t data_bytes, uint32_t padding) {
  uint8_t header[kWavHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                     'f', 'm', 't', ' ', 16, 0, 0, 0};
  put_le32(header + kRiffSizeOffset, kRiffOverhead + data_bytes + padding);
  put_le16(header + 20, 1);                 // PCM
  put_le16(header + 22, 1);                 // mono
  put_le32(header + 24, wav_sample_rate);
  put_le32(header + 28, wav_sample_rate);   // bytes per second: one byte per sample
  put_le16(header + 32, 1);                 // bytes per sample frame
  put_le16(header + 34, 8);                 // bits per sample
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  put_le32(header + kDataSizeOffset, data_bytes);
  std::fseek(wav_file, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, wav_file);
  std::fseek(wav_file, 0, SEEK_END);
}

uint32_t audio_wav_open(const char* filename, uint32_t sample_rate) {
  wav_file = std::fopen(filename, "wb");
  if (wav_file == nullptr) return AUDIO_ERROR_FILE;
  wav_data_bytes = 0;
  wav_sample_rate = sample_rate;
  wav_write_header(0, 0);
  std::fflush(wav_file);
  return AUDIO_ERROR_NONE;
}

void audio_wav_append(const int8_t* samples, uint32_t count) {
  if (wav_file == nullptr) return;
  if (count > kWavMaxDataBytes - wav_data_bytes) count = kWavMaxDataBytes - wav_data_bytes;
  constexpr uint32_t kBlock = 1024;
  uint8_t pcm[kBlock];
  while (count > 0) {
    const uint32_t n = count < kBlock ? count : kBlock;
    for (uint32_t i = 0; i < n; ++i) pcm[i] = static_cast<uint8_t>(samples[i] + kUnsignedPcmOffset);
    const size_t written = std::fwrite(pcm, 1, n, wav_file);
    wav_data_bytes += static_cast<uint32_t>(written);
    if (written != n) break;
    samples += n;
    count -= n;
  }
  wav_write_header(wav_data_bytes, 0);
  std::fflush(wav_file);
}

void audio_wav_close() {
  if (wav_file == nullptr) return;
  // RIFF chunks are padded to an even length; the data size stays the true one.
  uint32_t padding = 0;
  if (wav_data_bytes & 1) {
    padding = std::fputc(0, wav_file) == EOF ? 0 : 1;
  }
  wav_write_header(wav_data_bytes, padding);
  std::fclose(wav_file);
  wav_file = nullptr;
}
