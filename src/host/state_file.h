// Machine states in files of our own: "K7800ST" and a 0x1A byte, the format's
// version (32 bits), the hash of the cartridge image the state belongs to (64
// bits), the length and CRC-32 of what follows (32 bits each), then the
// machines's sections (machine/machine_state.h). Numbers little-endian.
//
// A file is written whole to a temporary file beside it and then renamed over
// it, so that an old state is never left half overwritten. Loading checks
// everything before the machine changes: a file that is no state, of another
// version or cartridge, cut short or damaged changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 2: MARIA's registers in its section "MARI", not in the image; 3: the light gun
// in section "INPT"; 4: the SaveKey's and the High Score Cartridge's sections
// "SKEY" and "HSC "; 5: the sound mix's section "MIX ".
constexpr uint32_t kStateFileVersion = 5;
constexpr size_t kStateFileHeader = 28;
constexpr size_t kStateFileMax = 16u << 20;  // far more than any state of ours

// The whole file for the machine as it stands.
void state_file_image(std::vector<uint8_t>* out);
// Checks a file's bytes and loads the state they hold. Returns nullptr, or
// why the state was not taken (the machine is then as it was).
const char* state_file_take(const uint8_t* data, size_t size);

// Writes the machine's state to `path`. 0, or 1 after one line saying why.
int state_file_save(const char* path);
// Loads a state from `path`. 0, or 1 after one line saying why; the machine
// is then as it was. Every load (the state keys, the monitor's "load",
// -load-state) comes here, and a state loaded starts the rewind ring anew:
// going back never reaches the course of time that the load left.
int state_file_load(const char* path);
