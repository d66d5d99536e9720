#include "machine/rewind.h"

#include <cstring>
#include <deque>

#include "machine/m6502.h"
#include "machine/machine_state.h"
#include "maria/maria.h"

bool rewind_on = false;

namespace {

StateWriter newest;                          // the newest state, whole
std::deque<std::vector<uint8_t>> deltas;     // deltas.back() takes newest one frame back
size_t delta_bytes = 0;                      // what the deltas take: storage and bookkeeping
StateWriter scratch;
std::vector<uint8_t> older;
std::vector<uint8_t> encoded;                // a delta as it is made, before it is kept

// A delta held costs its bytes, its vector and its instruction count, and
// the allocator's own word or two.
constexpr size_t kDeltaOverhead = sizeof(std::vector<uint8_t>) + sizeof(uint64_t) + 16;

size_t delta_cost(const std::vector<uint8_t>& delta) { return delta.capacity() + kDeltaOverhead; }
// The CPU's instruction count at each state held, oldest first: the last is
// the newest's.
std::deque<uint64_t> instruction_counts;

void load_newest() {
  machine_load_state(newest.bytes.data(), newest.bytes.size());
  m6502_set_instructions_run(instruction_counts.back());
}

void put_count(std::vector<uint8_t>* out, size_t n) {
  while (n >= 0x80) {
    out->push_back(static_cast<uint8_t>(n | 0x80));
    n >>= 7;
  }
  out->push_back(static_cast<uint8_t>(n));
}

size_t get_count(const std::vector<uint8_t>& in, size_t* at) {
  size_t n = 0;
  int shift = 0;
  while (*at < in.size()) {
    const uint8_t b = in[(*at)++];
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
    shift += 7;
  }
  return n;
}

uint8_t byte_at(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

void drop_oldest() {
  delta_bytes -= delta_cost(deltas.front());
  deltas.pop_front();
  instruction_counts.pop_front();
}

}  // namespace

void rewind_encode(const uint8_t* old_data, size_t old_size, const uint8_t* new_data,
                   size_t new_size, std::vector<uint8_t>* out) {
  out->clear();
  put_count(out, old_size);
  const size_t length = old_size > new_size ? old_size : new_size;
  const size_t common = old_size < new_size ? old_size : new_size;
  size_t i = 0;
  while (i < length) {
    const size_t zeros_from = i;
    // Unchanged bytes are most of a state: skip them eight at a time.
    while (i + 8 <= common && std::memcmp(old_data + i, new_data + i, 8) == 0) i += 8;
    while (i < length && byte_at(old_data, old_size, i) == byte_at(new_data, new_size, i)) ++i;
    put_count(out, i - zeros_from);
    const size_t literal_from = i;
    while (i < length && byte_at(old_data, old_size, i) != byte_at(new_data, new_size, i)) ++i;
    put_count(out, i - literal_from);
    for (size_t k = literal_from; k < i; ++k)
      out->push_back(byte_at(old_data, old_size, k) ^ byte_at(new_data, new_size, k));
  }
}

void rewind_apply(const uint8_t* new_data, size_t new_size, const std::vector<uint8_t>& delta,
                  std::vector<uint8_t>* out) {
  size_t at = 0;
  const size_t old_size = get_count(delta, &at);
  const size_t length = old_size > new_size ? old_size : new_size;
  out->assign(length, 0);
  if (new_size > 0) std::memcpy(out->data(), new_data, new_size);  // an empty state may have no buffer
  size_t i = 0;
  while (at < delta.size() && i < length) {
    i += get_count(delta, &at);
    const size_t literal = get_count(delta, &at);
    for (size_t k = 0; k < literal && i < length && at < delta.size(); ++k) (*out)[i++] ^= delta[at++];
  }
  out->resize(old_size);
}

void rewind_capture() {
  if (!rewind_on) return;
  machine_save_state(&scratch, false);
  if (!newest.bytes.empty()) {
    // Encoded into a buffer that grows as it needs, then kept in one of
    // exactly its size: a vector grown byte by byte holds up to twice what
    // it stores.
    rewind_encode(newest.bytes.data(), newest.bytes.size(), scratch.bytes.data(),
                  scratch.bytes.size(), &encoded);
    deltas.emplace_back(encoded.begin(), encoded.end());
    delta_bytes += delta_cost(deltas.back());
  }
  std::swap(newest, scratch);
  instruction_counts.push_back(m6502_instructions_run());
  const size_t most = static_cast<size_t>(kRewindSeconds * maria_frames_per_second());
  while (!deltas.empty() && (deltas.size() > most || rewind_memory() > kRewindMaxBytes)) drop_oldest();
}

int rewind_frames() { return static_cast<int>(deltas.size()); }

// The working buffers count too: they stay as large as the largest state
// or delta made.
size_t rewind_memory() {
  return delta_bytes + newest.bytes.capacity() + scratch.bytes.capacity() + older.capacity() +
         encoded.capacity();
}

int rewind_step_back(int frames) {
  int gone = 0;
  while (gone < frames && !deltas.empty()) {
    rewind_apply(newest.bytes.data(), newest.bytes.size(), deltas.back(), &older);
    delta_bytes -= delta_cost(deltas.back());
    deltas.pop_back();
    instruction_counts.pop_back();
    newest.bytes.swap(older);
    ++gone;
  }
  if (gone > 0) load_newest();
  return gone;
}

int rewind_back(int frames) {
  if (newest.bytes.empty()) return -1;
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
  instruction_counts.clear();
  delta_bytes = 0;
  newest.bytes.clear();
}

void rewind_restart() {
  rewind_clear();
  if (maria.scanline == 0) rewind_capture();
}
