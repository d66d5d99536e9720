// A machine state as bytes: each module writes its own section (a four-letter
// tag, the payload's length, the payload) and reads it back by its tag. A
// leaf: it includes nothing of ours, so that every chip can use it.
//
// Numbers are stored little-endian whatever the host, so a state written on
// one machine loads on another. A reader never reads past its section: a
// short, long or missing section marks the reader failed, and everything read
// after that is 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Rewinding keeps a state of every frame and wants to look only at what
// moved since the one before. A writer given a list of blocks leaves every
// run of kStateBlockBytes or more that a module passes whole (the address
// space, the cartridge's RAM, a battery memory, a sound queue) out of its
// bytes and lists where the run lies in the machine instead; a reader given
// the runs takes them from there, in the same order. Such a state holds
// pointers into the machine: it is for the process that wrote it, and its
// runs have to be copied before the machine runs on.
struct StateBlock {
  const uint8_t* data;
  size_t size;
  // 0, or a number that a module gives the run (state_stamp_next): two runs
  // saved with the same one hold the same bytes.
  uint64_t stamp;
};
constexpr size_t kStateBlockBytes = 256;

// A state has hundreds of small fields, and a rewinding writer saves one
// every frame: appending each to the vector alone would cost more than all
// the rest. They gather in `pending` and join `bytes` a section at a time,
// or, for a writer that saves a whole machine (`batched`), when `pending` is
// full and when the save ends.
constexpr size_t kStatePendingBytes = 1024;

struct StateWriter {
  std::vector<uint8_t> bytes;  // sections written so far: whole once a section ends (batched:
                               // once the save ends)
  size_t section_start = 0;    // where the open section's header begins
  std::vector<StateBlock>* blocks = nullptr;  // set: large runs are listed here, not copied
  uint64_t next_stamp = 0;     // the stamp of the next run of bytes a module passes
  uint8_t pending[kStatePendingBytes];  // bytes written after `bytes`, not yet in it
  size_t pending_count = 0;
  bool batched = false;        // sections ending leave their bytes pending
};

struct StateReader {
  const uint8_t* data = nullptr;  // every section
  size_t size = 0;
  size_t pos = 0;        // next byte of the open section
  size_t end = 0;        // end of the open section
  bool failed = false;   // a section was missing, short or long
  const StateBlock* blocks = nullptr;  // set: the large runs left out of data, in order
  size_t block_count = 0;
  size_t next_block = 0;
};

constexpr size_t kStateSectionHeader = 8;  // tag, then 32-bit length

// Empties the writer (and its list of blocks), keeping its storage for the
// next state.
void state_writer_clear(StateWriter* w);
void state_begin_section(StateWriter* w, const char tag[4]);
void state_end_section(StateWriter* w);
void state_put_bytes(StateWriter* w, const void* data, size_t count);
// Moves the pending bytes to the end of `bytes`.
void state_flush_pending(StateWriter* w);

// Numbers are stored little-endian; on such a host a number's bytes in
// memory are already the ones to write.
constexpr bool kStateHostLittleEndian = std::endian::native == std::endian::little;

template <typename T>
inline void state_put_number(StateWriter* w, T value) {
  uint8_t bytes[sizeof(T)];
  if constexpr (kStateHostLittleEndian) {
    std::memcpy(bytes, &value, sizeof(T));
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  if (w->pending_count + sizeof(T) > kStatePendingBytes) state_flush_pending(w);
  std::memcpy(w->pending + w->pending_count, bytes, sizeof(T));
  w->pending_count += sizeof(T);
}
inline void state_put_u8(StateWriter* w, uint8_t value) { state_put_number(w, value); }
inline void state_put_u16(StateWriter* w, uint16_t value) { state_put_number(w, value); }
inline void state_put_u32(StateWriter* w, uint32_t value) { state_put_number(w, value); }
inline void state_put_u64(StateWriter* w, uint64_t value) { state_put_number(w, value); }
// `count` 16-bit numbers, each as state_put_u16 writes it, in one copy.
void state_put_u16s(StateWriter* w, const uint16_t* values, size_t count);
inline void state_put_bool(StateWriter* w, bool value) { state_put_u8(w, value ? 1 : 0); }
inline void state_put_int(StateWriter* w, int value) { state_put_u32(w, static_cast<uint32_t>(value)); }
inline void state_put_i64(StateWriter* w, int64_t value) { state_put_u64(w, static_cast<uint64_t>(value)); }

void state_reader_open(StateReader* r, const uint8_t* data, size_t size);
// Finds the section with this tag and reads from its start; false (and the
// reader failed) when there is none or the sections do not fit together.
bool state_open_section(StateReader* r, const char tag[4]);
// False (and the reader failed) unless the section was read to its end.
bool state_close_section(StateReader* r);
void state_get_bytes(StateReader* r, void* out, size_t count);
uint8_t state_get_u8(StateReader* r);
uint16_t state_get_u16(StateReader* r);
uint32_t state_get_u32(StateReader* r);
uint64_t state_get_u64(StateReader* r);
// `count` 16-bit numbers as state_put_u16s wrote them; all 0 when they are
// not all there.
void state_get_u16s(StateReader* r, uint16_t* out, size_t count);
inline bool state_get_bool(StateReader* r) { return state_get_u8(r) != 0; }
inline int state_get_int(StateReader* r) { return static_cast<int>(state_get_u32(r)); }
inline int64_t state_get_i64(StateReader* r) { return static_cast<int64_t>(state_get_u64(r)); }
// Marks the reader failed: a module found a value it cannot take.
void state_reject(StateReader* r);
// A little-endian number of `bytes` bytes at `at`, as every file of ours
// keeps its numbers (state and movie headers, the front ends' own).
void state_put_le(uint8_t* at, uint64_t value, int bytes);
uint64_t state_get_le(const uint8_t* at, int bytes);
// CRC-32 (the zip and PNG one) of `size` bytes.
uint32_t state_crc32(const uint8_t* data, size_t size);
// True when every section of the data is well formed: each header and
// payload inside the data, nothing left over.
bool state_sections_fit(const uint8_t* data, size_t size);

// Each module has one function that both saves and loads its state: it passes
// every field to state_field, which writes the field when the StateIo saves
// and reads it back when it loads. A field can then not be saved and
// forgotten on load, nor read in another order than it was written.
//
//   void riot_state(StateIo* io) {
//     if (!state_section(io, "RIOT")) return;
//     state_field(io, &riot.swcha);
//     ...
//     if (state_loading(io) && !riot_state_valid()) state_io_reject(io);
//     state_section_end(io);
//   }
struct StateIo {
  StateWriter* writer = nullptr;  // set when saving
  StateReader* reader = nullptr;  // set when loading
};
inline StateIo state_saver(StateWriter* w) { return StateIo{w, nullptr}; }
inline StateIo state_loader(StateReader* r) { return StateIo{nullptr, r}; }
inline bool state_loading(const StateIo* io) { return io->reader != nullptr; }
// Saving: begins the section. Loading: finds it; false (the reader failed)
// when there is none.
bool state_section(StateIo* io, const char tag[4]);
// Saving: ends the section. Loading: false (the reader failed) unless the
// section was read to its end or a field was refused.
bool state_section_end(StateIo* io);
// Loading: the state holds a value the module cannot take. Saving: nothing.
void state_io_reject(StateIo* io);
// Loading: true once anything was missing, short or refused.
bool state_io_failed(const StateIo* io);

// Saving is inline: a rewinding writer passes every field every frame.
template <typename T>
inline void state_field_through(StateIo* io, T* value, void (*put)(StateWriter*, T),
                                T (*get)(StateReader*)) {
  if (io->writer != nullptr) put(io->writer, *value);
  else *value = get(io->reader);
}
inline void state_field(StateIo* io, uint8_t* value) { state_field_through(io, value, state_put_u8, state_get_u8); }
inline void state_field(StateIo* io, uint16_t* value) { state_field_through(io, value, state_put_u16, state_get_u16); }
inline void state_field(StateIo* io, uint32_t* value) { state_field_through(io, value, state_put_u32, state_get_u32); }
inline void state_field(StateIo* io, uint64_t* value) { state_field_through(io, value, state_put_u64, state_get_u64); }
// As 32 bits.
inline void state_field(StateIo* io, int* value) { state_field_through(io, value, state_put_int, state_get_int); }
// As 64 bits.
inline void state_field(StateIo* io, int64_t* value) { state_field_through(io, value, state_put_i64, state_get_i64); }
// As one byte, 0 or 1.
inline void state_field(StateIo* io, bool* value) { state_field_through(io, value, state_put_bool, state_get_bool); }
void state_field_bytes_through(StateIo* io, void* data, size_t count);
// Short runs (a chip's registers) join the pending bytes inline.
inline void state_field_bytes(StateIo* io, void* data, size_t count) {
  StateWriter* const w = io->writer;
  if (w != nullptr && count < kStateBlockBytes && w->pending_count + count <= kStatePendingBytes) {
    if (count > 0) std::memcpy(w->pending + w->pending_count, data, count);
    w->pending_count += count;
    w->next_stamp = 0;
    return;
  }
  state_field_bytes_through(io, data, count);
}
// Saving: the run of bytes the next state_field_bytes passes holds the same
// bytes whenever it is saved with this stamp (not 0), so that a rewinding
// writer need not compare it: the cartridge's ROM as long as the same image
// is in, a battery memory as long as its change count stands. Loading:
// nothing.
void state_stamp_next(StateIo* io, uint64_t stamp);
// A run of 16-bit numbers, laid out as that many state_field calls would.
void state_field_u16s(StateIo* io, uint16_t* values, size_t count);
template <typename T, size_t N>
void state_field(StateIo* io, T (*array)[N]) {
  for (T& element : *array) state_field(io, &element);
}
template <size_t N>
void state_field(StateIo* io, uint8_t (*bytes)[N]) {
  state_field_bytes(io, *bytes, N);
}
template <size_t N>
void state_field(StateIo* io, uint16_t (*values)[N]) {
  state_field_u16s(io, *values, N);
}
