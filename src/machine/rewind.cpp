#include "machine/rewind.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>

#include "machine/m6502.h"
#include "machine/machine_state.h"
#include "maria/maria.h"

bool rewind_on = false;

namespace {

// A large run of bytes of the newest state (the address space, the
// cartridge's RAM, a battery memory, a sound queue), kept apart from the rest
// so that a frame that left it alone costs one comparison, or none when its
// stamp says it is the same.
struct HeldBlock {
  std::vector<uint8_t> bytes;
  uint64_t stamp = 0;
};

// The newest state, whole: the sections without their large runs, and the
// runs. A delta takes it one frame back.
std::vector<uint8_t> newest_stream;
std::vector<HeldBlock> newest_blocks;
std::deque<std::vector<uint8_t>> deltas;     // deltas.back() takes newest one frame back
size_t delta_bytes = 0;                      // what the deltas take: storage and bookkeeping
// The state now, its large runs listed where they lie in the machine.
StateWriter scratch;
std::vector<StateBlock> scratch_blocks;
// For each of them: kSame as the newest holds it, kMoved, or kTaken when the
// newest has taken its bytes already (all but the stamp).
enum Moved : uint8_t { kSame, kMoved, kTaken };
std::vector<uint8_t> moved;
// A delta as it is made, before it is kept: its size is the room made so
// far, kept from one delta to the next (see DeltaOut).
std::vector<uint8_t> encoded;
// The storage of the delta dropped last, for the next one: a full ring drops
// one delta a frame as it keeps one, and the two are much of a size.
std::vector<uint8_t> spare;
std::vector<StateBlock> load_blocks;

// A delta held costs its bytes, its vector and its instruction count, and
// the allocator's own word or two.
constexpr size_t kDeltaOverhead = sizeof(std::vector<uint8_t>) + sizeof(uint64_t) + 16;

size_t delta_cost(const std::vector<uint8_t>& delta) { return delta.capacity() + kDeltaOverhead; }
// The CPU's instruction count at each state held, oldest first: the last is
// the newest's.
std::deque<uint64_t> instruction_counts;

void load_newest() {
  load_blocks.clear();
  for (const HeldBlock& block : newest_blocks)
    load_blocks.push_back(StateBlock{block.bytes.data(), block.bytes.size(), block.stamp});
  machine_load_state_blocks(newest_stream.data(), newest_stream.size(), load_blocks.data(),
                            load_blocks.size());
  m6502_set_instructions_run(instruction_counts.back());
}

// Where a delta is written: a delta is mostly short runs and counts, and
// growing a vector for each would cost more than making them. Room is made
// ahead in the vector (whose size is the room, not the delta), and `used`
// says how much of it the delta holds.
struct DeltaOut {
  std::vector<uint8_t>* bytes;
  size_t used = 0;
};

[[gnu::noinline]] void make_room(DeltaOut* out, size_t count) {
  out->bytes->resize(std::max(out->bytes->size() * 2, out->used + count + 256));
}

// Called for every count and run of a delta: the common case stays inline.
inline uint8_t* room(DeltaOut* out, size_t count) {
  if (out->used + count > out->bytes->size()) make_room(out, count);
  uint8_t* at = out->bytes->data() + out->used;
  out->used += count;
  return at;
}

constexpr size_t kLongestCount = 10;  // 64 bits, 7 a byte

inline void put_count(DeltaOut* out, uint64_t n) {
  uint8_t* const at = room(out, kLongestCount);
  size_t length = 0;
  while (n >= 0x80) {
    at[length++] = static_cast<uint8_t>(n | 0x80);
    n >>= 7;
  }
  at[length++] = static_cast<uint8_t>(n);
  out->used -= kLongestCount - length;
}

// Bytes [at, end) of a delta being read.
struct DeltaReader {
  const uint8_t* data;
  size_t at;
  size_t end;
};

uint64_t get_count(DeltaReader* in) {
  uint64_t n = 0;
  int shift = 0;
  while (in->at < in->end) {
    const uint8_t b = in->data[in->at++];
    if (shift < 64) n |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
    shift += 7;
  }
  return n;
}

// Unchanged bytes are most of a state: they are skipped a block at a time
// (memcmp compares in the widest words the host has), and only a block that
// differs is looked at eight bytes at a time.
constexpr size_t kCompareBlock = 256;

uint64_t word_at(const uint8_t* data, size_t i) {
  uint64_t word;
  std::memcpy(&word, data + i, sizeof word);
  return word;
}

// Which byte of two words that differ is the first to: the XOR's lowest
// set byte in memory order.
size_t first_differing_byte(uint64_t difference) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(difference) / 8;
  return std::countl_zero(difference) / 8;
}

// The first byte from `i` on where the two differ, or `end`. Inside a block
// that differs, four words are compared together, then one, then the
// differing word says which byte it is.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t i, size_t end) {
  while (i + kCompareBlock <= end && std::memcmp(a + i, b + i, kCompareBlock) == 0) i += kCompareBlock;
  while (i + 32 <= end && ((word_at(a, i) ^ word_at(b, i)) | (word_at(a, i + 8) ^ word_at(b, i + 8)) |
                           (word_at(a, i + 16) ^ word_at(b, i + 16)) |
                           (word_at(a, i + 24) ^ word_at(b, i + 24))) == 0)
    i += 32;
  while (i + 8 <= end) {
    const uint64_t difference = word_at(a, i) ^ word_at(b, i);
    if (difference != 0) return i + first_differing_byte(difference);
    i += 8;
  }
  while (i < end && a[i] == b[i]) ++i;
  return i;
}

// Where a run of differing bytes from `i` ends: at eight equal bytes, or at
// `end`. Fewer equal bytes stay in the run (their XOR is 0): a sound queue
// that moves on by a few samples a frame would otherwise cost two counts
// every few bytes.
size_t literal_end(const uint8_t* a, const uint8_t* b, size_t i, size_t end) {
  while (i + 8 <= end && word_at(a, i) != word_at(b, i)) i += 8;
  return i + 8 <= end ? i : end;
}

// The first zero byte from `i` on, or `end`; and the first that is not.
size_t first_zero(const uint8_t* data, size_t i, size_t end) {
  // A word holds a zero byte when subtracting 1 from each byte borrows into
  // a top bit the byte did not have.
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kTops = 0x8080808080808080u;
  while (i + 8 <= end) {
    const uint64_t word = word_at(data, i);
    if (((word - kOnes) & ~word & kTops) != 0) break;
    i += 8;
  }
  while (i < end && data[i] != 0) ++i;
  return i;
}
size_t first_nonzero(const uint8_t* data, size_t i, size_t end) {
  while (i + 8 <= end && word_at(data, i) == 0) i += 8;
  while (i < end && data[i] == 0) ++i;
  return i;
}

// Appends the XOR of `count` bytes of a and b (b null: a's bytes, as XOR
// with the zeros the shorter state is padded with).
void put_xor(DeltaOut* out, const uint8_t* a, const uint8_t* b, size_t count) {
  uint8_t* const to = room(out, count);
  if (b == nullptr) {
    std::memcpy(to, a, count);
    return;
  }
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const uint64_t word = word_at(a, k) ^ word_at(b, k);
    std::memcpy(to + k, &word, sizeof word);
  }
  for (; k < count; ++k) to[k] = a[k] ^ b[k];
}

// to ^= from, `count` bytes.
void xor_into(uint8_t* to, const uint8_t* from, size_t count) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const uint64_t word = word_at(to, k) ^ word_at(from, k);
    std::memcpy(to + k, &word, sizeof word);
  }
  for (; k < count; ++k) to[k] ^= from[k];
}

// Appends the difference of two byte strings: the older's size, then runs of
// equal bytes counted and runs of differing ones as their XOR.
// `take`, when given, is a copy of the older bytes (the two of one size)
// that takes each run of newer bytes as it is encoded.
void encode_onto(const uint8_t* old_data, size_t old_size, const uint8_t* new_data, size_t new_size,
                 DeltaOut* out, uint8_t* take = nullptr) {
  put_count(out, old_size);
  const size_t common = old_size < new_size ? old_size : new_size;
  // Where both have bytes, runs of equal and of differing bytes; past the
  // shorter, the longer's bytes against zeros.
  size_t i = 0;
  while (i < common) {
    const size_t literal_from = first_difference(old_data, new_data, i, common);
    if (literal_from == common) break;
    const size_t literal_to = literal_end(old_data, new_data, literal_from, common);
    put_count(out, literal_from - i);
    put_count(out, literal_to - literal_from);
    put_xor(out, old_data + literal_from, new_data + literal_from, literal_to - literal_from);
    if (take != nullptr) std::memcpy(take + literal_from, new_data + literal_from, literal_to - literal_from);
    i = literal_to;
  }
  const uint8_t* longer = old_size > new_size ? old_data : new_data;
  const size_t length = old_size > new_size ? old_size : new_size;
  size_t zeros_from = i;
  i = common;
  while (i < length) {
    const size_t literal_from = first_nonzero(longer, i, length);
    if (literal_from == length) break;
    const size_t literal_to = first_zero(longer, literal_from, length);
    put_count(out, literal_from - zeros_from);
    put_count(out, literal_to - literal_from);
    put_xor(out, longer + literal_from, nullptr, literal_to - literal_from);
    i = zeros_from = literal_to;
  }
}

// Takes `data` (the newer bytes) back to the older ones a difference of
// encode_onto's was made from, reading it from `in` up to in->end.
void apply_from(DeltaReader* in, std::vector<uint8_t>* data) {
  const size_t old_size = static_cast<size_t>(get_count(in));
  const size_t new_size = data->size();
  const size_t length = old_size > new_size ? old_size : new_size;
  data->resize(length);  // padded with zeros
  uint8_t* to = data->data();
  size_t i = 0;
  while (in->at < in->end && i < length) {
    i += static_cast<size_t>(get_count(in));
    const size_t literal = static_cast<size_t>(get_count(in));
    const size_t count = std::min({literal, length - std::min(i, length), in->end - in->at});
    xor_into(to + i, in->data + in->at, count);
    i += count;
    in->at += count;
  }
  data->resize(old_size);
}

// A difference with its length before it, filled in once it is made.
void put_sized_difference(const uint8_t* old_data, size_t old_size, const uint8_t* new_data,
                          size_t new_size, DeltaOut* out, uint8_t* take = nullptr) {
  room(out, 4);
  const size_t length_at = out->used - 4;
  encode_onto(old_data, old_size, new_data, new_size, out, take);
  state_put_le(out->bytes->data() + length_at, out->used - length_at - 4, 4);
}

// A frame's delta: the newest's block count, the sections' difference (its
// length first), then for each block that moved its index, its stamp and its
// difference (its length first).
// A block of the same size takes the newer bytes as they are encoded: true
// then.
bool put_block_delta(size_t index, HeldBlock* held, const StateBlock& now, DeltaOut* out) {
  put_count(out, index);
  put_count(out, held->stamp);
  const bool same_size = held->bytes.size() == now.size;
  put_sized_difference(held->bytes.data(), held->bytes.size(), now.data, now.size, out,
                       same_size ? held->bytes.data() : nullptr);
  return same_size;
}

bool block_moved(const HeldBlock& held, const StateBlock& now) {
  if (now.stamp != 0 && now.stamp == held.stamp && now.size == held.bytes.size()) return false;
  return now.stamp != held.stamp || now.size != held.bytes.size() ||
         (now.size > 0 && std::memcmp(held.bytes.data(), now.data, now.size) != 0);
}

void mark_moved() {
  static const HeldBlock none;
  moved.resize(std::max(newest_blocks.size(), scratch_blocks.size()));
  for (size_t i = 0; i < moved.size(); ++i) {
    const HeldBlock& held = i < newest_blocks.size() ? newest_blocks[i] : none;
    const StateBlock now = i < scratch_blocks.size() ? scratch_blocks[i] : StateBlock{nullptr, 0, 0};
    moved[i] = block_moved(held, now) ? kMoved : kSame;
  }
}

// Returns the delta's length in `out`.
size_t encode_frame(std::vector<uint8_t>* bytes) {
  DeltaOut delta{bytes};
  DeltaOut* const out = &delta;
  put_count(out, newest_blocks.size());
  put_sized_difference(newest_stream.data(), newest_stream.size(), scratch.bytes.data(),
                       scratch.bytes.size(), out);
  for (size_t i = 0; i < moved.size(); ++i) {
    if (moved[i] == kSame) continue;
    HeldBlock none;
    HeldBlock* held = i < newest_blocks.size() ? &newest_blocks[i] : &none;
    const StateBlock now = i < scratch_blocks.size() ? scratch_blocks[i] : StateBlock{nullptr, 0, 0};
    if (put_block_delta(i, held, now, out) && held != &none) moved[i] = kTaken;
  }
  return delta.used;
}

// The state now becomes the newest: its sections swapped in, the blocks
// that moved copied.
void keep_scratch_as_newest() {
  newest_stream.swap(scratch.bytes);
  newest_blocks.resize(scratch_blocks.size());
  for (size_t i = 0; i < scratch_blocks.size(); ++i) {
    HeldBlock& held = newest_blocks[i];
    const StateBlock& now = scratch_blocks[i];
    if (moved[i] == kSame) continue;
    if (moved[i] == kMoved) held.bytes.assign(now.data, now.data + now.size);
    held.stamp = now.stamp;
  }
}

// Takes the newest state one frame back.
void step_newest_back(const std::vector<uint8_t>& delta) {
  DeltaReader in{delta.data(), 0, delta.size()};
  const size_t block_count = static_cast<size_t>(get_count(&in));
  if (block_count > newest_blocks.size()) newest_blocks.resize(block_count);
  const size_t stream_length = static_cast<size_t>(state_get_le(delta.data() + in.at, 4));
  in.at += 4;
  DeltaReader stream{delta.data(), in.at, in.at + stream_length};
  apply_from(&stream, &newest_stream);
  in.at += stream_length;
  while (in.at < in.end) {
    const size_t index = static_cast<size_t>(get_count(&in));
    const uint64_t stamp = get_count(&in);
    const size_t length = static_cast<size_t>(state_get_le(delta.data() + in.at, 4));
    in.at += 4;
    DeltaReader block{delta.data(), in.at, in.at + length};
    apply_from(&block, &newest_blocks[index].bytes);
    newest_blocks[index].stamp = stamp;
    in.at += length;
  }
  newest_blocks.resize(block_count);
}

// A delta kept in storage of exactly its size, or of the spare's when that is
// large enough and not twice too large.
void keep_delta(const uint8_t* delta, size_t size) {
  if (spare.capacity() >= size && spare.capacity() <= 2 * size) {
    spare.assign(delta, delta + size);
    deltas.push_back(std::move(spare));
    spare = std::vector<uint8_t>();
  } else {
    deltas.emplace_back(delta, delta + size);
  }
  delta_bytes += delta_cost(deltas.back());
}

void drop_oldest() {
  delta_bytes -= delta_cost(deltas.front());
  spare = std::move(deltas.front());
  deltas.pop_front();
  instruction_counts.pop_front();
}

}  // namespace

void rewind_encode(const uint8_t* old_data, size_t old_size, const uint8_t* new_data,
                   size_t new_size, std::vector<uint8_t>* out) {
  out->clear();
  DeltaOut delta{out};
  encode_onto(old_data, old_size, new_data, new_size, &delta);
  out->resize(delta.used);
}

void rewind_apply(const uint8_t* new_data, size_t new_size, const std::vector<uint8_t>& delta,
                  std::vector<uint8_t>* out) {
  out->assign(new_data, new_data + new_size);
  DeltaReader in{delta.data(), 0, delta.size()};
  apply_from(&in, out);
}

void rewind_capture() {
  if (!rewind_on) return;
  scratch_blocks.clear();
  scratch.blocks = &scratch_blocks;
  machine_save_state(&scratch, false);
  mark_moved();
  if (!instruction_counts.empty()) {
    // Encoded into a buffer that grows as it needs, then kept in one of
    // exactly its size: a vector grown byte by byte holds up to twice what
    // it stores.
    const size_t size = encode_frame(&encoded);
    keep_delta(encoded.data(), size);
  }
  keep_scratch_as_newest();
  instruction_counts.push_back(m6502_instructions_run());
  const size_t most = static_cast<size_t>(kRewindSeconds * maria_frames_per_second());
  while (!deltas.empty() && (deltas.size() > most || rewind_memory() > kRewindMaxBytes)) drop_oldest();
}

int rewind_frames() { return static_cast<int>(deltas.size()); }

// The working buffers count too: they stay as large as the largest state
// or delta made.
size_t rewind_memory() {
  size_t blocks = newest_blocks.capacity() * sizeof(HeldBlock);
  for (const HeldBlock& block : newest_blocks) blocks += block.bytes.capacity();
  return delta_bytes + newest_stream.capacity() + blocks + scratch.bytes.capacity() + encoded.capacity() +
         spare.capacity();
}

int rewind_step_back(int frames) {
  int gone = 0;
  while (gone < frames && !deltas.empty()) {
    step_newest_back(deltas.back());
    delta_bytes -= delta_cost(deltas.back());
    deltas.pop_back();
    instruction_counts.pop_back();
    ++gone;
  }
  if (gone > 0) load_newest();
  return gone;
}

int rewind_back(int frames) {
  if (instruction_counts.empty()) return -1;
  int gone = 0;
  if (maria.scanline != 0 && frames > 0) {
    load_newest();
    gone = 1;
  }
  gone += rewind_step_back(frames - gone);
  return gone == 0 && frames > 0 ? -1 : gone;
}

int64_t rewind_to_instruction(uint64_t count) {
  if (instruction_counts.empty() || count < instruction_counts.front()) return -1;
  int newer = 0;
  for (auto held = instruction_counts.rbegin(); *held > count; ++held) ++newer;
  if (newer == 0)
    load_newest();
  else
    rewind_step_back(newer);
  return static_cast<int64_t>(count - instruction_counts.back());
}

void rewind_clear() {
  deltas.clear();
  spare = std::vector<uint8_t>();
  instruction_counts.clear();
  delta_bytes = 0;
  newest_stream.clear();
  newest_blocks.clear();
}

void rewind_restart() {
  rewind_clear();
  if (maria.scanline == 0) rewind_capture();
}
