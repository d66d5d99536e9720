// POKEY, the sound chip that many cartridges carry. Sixteen registers, mirrored
// through the range the cartridge decodes: writes AUDF1-4 and AUDC1-4 (pairs at
// 0-7), AUDCTL (8), STIMER (9), SKCTL (0xF); reads RANDOM (0xA). The other
// registers drive pins that a cartridge leaves unconnected and read 0xFF.
//
// The chip runs on the CPU's clock. Its time is the machine's cycle count:
// pokey_write and pokey_read first run the chip up to the cycle they are given,
// so a register written mid-frame changes the sound from that cycle on.
// Between register accesses the chip is run a block of output samples at a
// time: each stepped channel goes through its own underflows and notes every
// change of its level in the sample it falls in (a high-pass pair goes as
// one), and one pass over the samples sums the changes into levels. Channels
// whose underflows change nothing heard (volume 0, volume only) are not
// stepped but brought up to time when the run ends, and a pure tone that
// underflows more than once a sample is counted a sample at a time from
// where it stands in its wave: both give exactly what stepping them would.
//
// Each channel's divider counts the channel's clock (the base clock of 64 kHz
// = CPU / 28 or 15 kHz = CPU / 114, or the CPU clock itself for channels 1 and
// 3) and underflows every AUDF + 1 counts; on the CPU clock +4, and a joined
// 16-bit pair (1+2 or 3+4, the high channel sounding) +7 on the CPU clock and
// +1 on the base clock. An underflow clocks the channel's output flip-flop
// through the distortion chosen by AUDC bits 7-5: bit 7 clear lets only the
// underflows through at which the 5-bit poly is 1; then bit 5 set toggles the
// flip-flop, else it takes the 4-bit poly (bit 6 set) or the 17-bit poly (9-bit
// when AUDCTL bit 7 is set). AUDC bit 4 makes the channel output its volume
// (bits 3-0) steadily. The high-pass filters latch channel 1's output at each
// underflow of channel 3 (channel 2's at channel 4) and sound the difference.
// The low half of a joined pair only counts for the high half; its own output
// holds.
//
// SKCTL's low two bits at 0 hold the chip in reset, as at power-on: the poly
// counters cleared (RANDOM reads 0xFF) and the dividers stopped; volume-only
// channels still sound. Either bit set lets it run. The timers' interrupts
// are not raised: IRQST reads 0xFF, nothing pending.
//
// The output is a stream of samples at a rate set by pokey_set_sample_rate,
// each the average of the sum of the four channel levels (0-60) over the
// cycles of that sample, in 8.8 fixed point. The sound output takes them with
// pokey_take_samples.
//
// Channels are numbered 0-3 here (channel 1 of the data sheets is 0).
#pragma once

#include <cstdint>

struct StateIo;

constexpr int kPokeyChannels = 4;
constexpr unsigned kPokeyRegAUDF1 = 0x0;
constexpr unsigned kPokeyRegAUDC1 = 0x1;
constexpr unsigned kPokeyRegAUDCTL = 0x8;
constexpr unsigned kPokeyRegSTIMER = 0x9;
constexpr unsigned kPokeyRegRANDOM = 0xA;
constexpr unsigned kPokeyRegSKCTL = 0xF;
constexpr unsigned kPokeyLevelOne = 256;       // one volume step in a sample
constexpr unsigned kPokeySampleQueue = 1u << 18;  // samples kept for the sound output
constexpr uint32_t kPokeyStateSamples = 8192;     // the newest of them a machine state keeps

constexpr int64_t kPokeyNever = INT64_MAX;

// Everything the chip is, but the samples waiting for the sound output.
struct PokeyState {
  bool fitted;                            // the cartridge carries the chip
  uint8_t audf[kPokeyChannels];           // divider values as written
  uint8_t audc[kPokeyChannels];           // distortion, volume-only bit, volume
  uint8_t audctl;                         // clock, join, filter and poly choices
  uint8_t skctl;                          // low two bits 0: chip held in reset
  int64_t cycle;                          // the chip's time, in CPU cycles
  int64_t poly_origin;                    // cycle at which the polys left reset
  int64_t base_origin;                    // a cycle at which the base clock ticked
  int64_t next_underflow[kPokeyChannels]; // each divider's next underflow, or kPokeyNever
  int64_t period[kPokeyChannels];         // cycles between underflows once running
  uint8_t flipflop[kPokeyChannels];       // each channel's output flip-flop, 0 or 1
  uint8_t highpass[2];                    // high-pass latches of channels 0 and 1
  uint32_t level;                         // sum of the four channel levels now, 0-60
  uint64_t level_sum;                     // level x cycles of the sample under way
  int64_t sample_start;                   // first cycle of the sample under way
  int64_t sample_end;                     // cycle at which it ends
  uint64_t sample_index;                  // number of the sample under way
  uint32_t rate_samples = 31400;          // output rate: this many samples ...
  uint32_t rate_cycles = 60 * 29868;      // ... in this many cycles
  uint32_t sample_phase;                  // the sample end's lag, in 1/rate_samples cycle
  bool operator==(const PokeyState&) const = default;
};
extern PokeyState pokey;

// Power-on: every register 0, so the chip is held in reset and silent; its time
// starts at `cycle`. The sample rate stays as set.
void pokey_reset(int64_t cycle);
// `samples` output samples in every `cycles` CPU cycles (the default is
// 31,400 samples in 60 frames of 29,868 cycles). The registers keep their
// values; samples not yet taken are dropped.
void pokey_set_sample_rate(uint32_t samples, uint32_t cycles);
void pokey_run_to(int64_t cycle);
void pokey_write(unsigned reg, uint8_t value, int64_t cycle);
uint8_t pokey_read(unsigned reg, int64_t cycle);
// Moves up to `n` finished samples (oldest first) into `out`; returns how many.
// The queue keeps the newest kPokeySampleQueue samples when nobody takes them.
unsigned pokey_take_samples(uint16_t* out, unsigned n);
// Finished samples not yet taken.
unsigned pokey_samples_waiting();
// Drops the oldest samples until no more than `n` wait.
void pokey_keep_newest(unsigned n);

// The polynomial counters' output bits, one per CPU cycle from the moment the
// chip leaves reset (index 0); exposed for the tests.
uint8_t pokey_poly4_bit(uint32_t index);
uint8_t pokey_poly5_bit(uint32_t index);
uint8_t pokey_poly9_bit(uint32_t index);
uint8_t pokey_poly17_bit(uint32_t index);

// The registers, the dividers and flip-flops, the polys' origin, the sample
// under way with the rate, and the newest kPokeyStateSamples samples not yet
// taken, as section "POKY" of a machine state: saves or loads.
void pokey_state(StateIo* io);
