// The console's sound as one stream: the TIA's two channels with a
// cartridge POKEY's four mixed in, as signed 16-bit samples centred on the
// rest level, 0 (a channel's step is its step in the 8-bit streams of earlier
// versions times 256, 127 x 256 all six channels at full volume; the
// standing offset of levels held is taken away as a TV's input does), and a
// cartridge YM2151's output added about the rest level (its DAC's full scale
// is the stream's),
// at kSoundRate samples for each second of the console's time: a second of
// its frames at its true rate (59.92 a second NTSC, 49.70 PAL;
// machine/frame_rate.h), which is a second of real time when the speed
// limiter holds the frames to that rate. Every front end takes its samples
// from here: the desktop program's sound stream, the libretro core and the
// web page.
#pragma once

#include <cstdint>

#include "machine/frame_rate.h"

struct StateIo;

constexpr int kSoundRate = 31400;

// Sets the chips up to make their samples at kSoundRate for the TV standard
// the machine runs (after machine_power_on); the TIA draws a new noise
// pattern. The POKEY's samples follow its clock exactly; the TIA's sound
// counter steps in 1/256 of a sample, so its rate is the nearest it can
// take (NTSC: one tick a sample, 31,400 Hz for 31,399.5; PAL: 254/256 of a
// sample, 31,156 Hz for 31,113.1).
void sound_mix_set_rates();

// The samples of each frame: kSoundRate for each second of frames at
// `frames_per_second`, the fraction of a sample left over carried into the
// next frame, so that no sample is lost or made twice over any run.
struct FrameSampleClock {
  uint64_t sample_rate;
  Rate frames_per_second;
  uint64_t rest;  // the fraction carried, in 1/frames_per_second.num of a sample
};
uint32_t frame_sample_count(FrameSampleClock* clock);
// A clock at kSoundRate for the console of the TV standard `pal`.
FrameSampleClock console_sample_clock(bool pal);
// The next n samples of the stream, from the chips as they stand now: the
// TIA's made at once, the POKEY's the oldest it has queued.
void sound_mix_make(int16_t* block, unsigned n);
// For a run with no sound output: the chips' queued samples go, so that
// none pile up (nor go into every state the rewind ring takes).
void sound_mix_drop_unheard();
// What the mix carries from block to block, in the machine's states: the
// POKEY's last level and the offset being taken away.
void sound_mix_state(StateIo* io);
// The mix at rest, as at power-on.
void sound_mix_reset();
// A sample of the stream as a signed 8-bit one, for outputs that take no
// more: its top byte, rounded.
int8_t sound_sample_8bit(int16_t sample);
