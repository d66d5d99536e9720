// The sound stream: the TIA's samples, with a cartridge POKEY's mixed in, to
// the output the player chose.
#pragma once

#include <cstdint>

#include "host/audio.h"

constexpr int kSoundRate = 31400;

extern HAC voice;             // the voice that plays the stream
extern AUDIOWAVE wave;        // the looped stream buffer of three chunks
extern int32_t position;      // the voice's play position, as last read
extern int32_t chunkPosition; // offset of the chunk due to be filled next

// Chooses and opens the output. Non-zero when the chosen device could not be
// opened, having said why; the run then goes on without sound.
int sound_stream_open();
// Once a frame, before it runs.
void sound_stream_update();
void sound_stream_close();
