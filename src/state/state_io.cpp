#include "state/state_io.h"

#include <cstring>

void state_writer_clear(StateWriter* w) {
  w->bytes.clear();
  w->pending_count = 0;
  w->section_start = 0;
  w->next_stamp = 0;
  if (w->blocks != nullptr) w->blocks->clear();
}

// A rewinding writer lists a large run where it lies instead of copying it.
static bool put_block(StateWriter* w, const void* data, size_t count) {
  if (w->blocks == nullptr || count < kStateBlockBytes) return false;
  w->blocks->push_back(StateBlock{static_cast<const uint8_t*>(data), count, w->next_stamp});
  return true;
}

// A reader given the runs takes each large one from them; a run missing or
// of another size fails the reader as a short section does.
static bool get_block(StateReader* r, void* out, size_t count) {
  if (r->blocks == nullptr || count < kStateBlockBytes) return false;
  if (r->failed || r->next_block >= r->block_count || r->blocks[r->next_block].size != count) {
    r->failed = true;
    std::memset(out, 0, count);
    return true;
  }
  std::memcpy(out, r->blocks[r->next_block++].data, count);
  return true;
}

void state_flush_pending(StateWriter* w) {
  w->bytes.insert(w->bytes.end(), w->pending, w->pending + w->pending_count);
  w->pending_count = 0;
}

// Short runs join the pending bytes; longer ones go straight in after them.
void state_put_bytes(StateWriter* w, const void* data, size_t count) {
  const auto* from = static_cast<const uint8_t*>(data);
  if (w->pending_count + count <= kStatePendingBytes) {
    if (count > 0) std::memcpy(w->pending + w->pending_count, from, count);
    w->pending_count += count;
    return;
  }
  state_flush_pending(w);
  w->bytes.insert(w->bytes.end(), from, from + count);
}

void state_put_u16s(StateWriter* w, const uint16_t* values, size_t count) {
  if constexpr (kStateHostLittleEndian) {
    state_put_bytes(w, values, count * sizeof(uint16_t));
  } else {
    for (size_t i = 0; i < count; ++i) state_put_u16(w, values[i]);
  }
}

// The header goes in whole, so that it lies either in `bytes` or pending.
void state_begin_section(StateWriter* w, const char tag[4]) {
  if (w->pending_count + kStateSectionHeader > kStatePendingBytes) state_flush_pending(w);
  w->section_start = w->bytes.size() + w->pending_count;
  uint8_t* const header = w->pending + w->pending_count;
  std::memcpy(header, tag, 4);
  std::memset(header + 4, 0, 4);  // the length, filled in when the section ends
  w->pending_count += kStateSectionHeader;
}

void state_end_section(StateWriter* w) {
  const size_t written = w->bytes.size();
  const size_t length = written + w->pending_count - w->section_start - kStateSectionHeader;
  const size_t field_at = w->section_start + 4;
  uint8_t* field = field_at < written ? w->bytes.data() + field_at : w->pending + (field_at - written);
  const uint8_t length_bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  std::memcpy(field, length_bytes, sizeof length_bytes);
  if (!w->batched) state_flush_pending(w);
}

static uint32_t read_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void state_reader_open(StateReader* r, const uint8_t* data, size_t size) {
  *r = StateReader{};
  r->data = data;
  r->size = size;
}

bool state_sections_fit(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < kStateSectionHeader) return false;
    const size_t length = read_u32(data + at + 4);
    if (length > size - at - kStateSectionHeader) return false;
    at += kStateSectionHeader + length;
  }
  return true;
}

bool state_open_section(StateReader* r, const char tag[4]) {
  size_t at = 0;
  while (at + kStateSectionHeader <= r->size) {
    const size_t length = read_u32(r->data + at + 4);
    if (length > r->size - at - kStateSectionHeader) break;
    if (std::memcmp(r->data + at, tag, 4) == 0) {
      r->pos = at + kStateSectionHeader;
      r->end = r->pos + length;
      return true;
    }
    at += kStateSectionHeader + length;
  }
  r->pos = r->end = 0;
  r->failed = true;
  return false;
}

bool state_close_section(StateReader* r) {
  if (r->pos != r->end) r->failed = true;
  return !r->failed;
}

void state_reject(StateReader* r) { r->failed = true; }

void state_get_bytes(StateReader* r, void* out, size_t count) {
  if (r->failed || r->end - r->pos < count) {
    r->failed = true;
    std::memset(out, 0, count);
    return;
  }
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
}

uint8_t state_get_u8(StateReader* r) {
  uint8_t value;
  state_get_bytes(r, &value, 1);
  return value;
}

uint16_t state_get_u16(StateReader* r) {
  uint8_t bytes[2];
  state_get_bytes(r, bytes, 2);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void state_get_u16s(StateReader* r, uint16_t* out, size_t count) {
  state_get_bytes(r, out, count * sizeof(uint16_t));
  if constexpr (!kStateHostLittleEndian) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(out[i] << 8 | out[i] >> 8);
  }
}

uint32_t state_get_u32(StateReader* r) {
  uint8_t bytes[4];
  state_get_bytes(r, bytes, 4);
  return read_u32(bytes);
}

uint64_t state_get_u64(StateReader* r) {
  uint8_t bytes[8];
  state_get_bytes(r, bytes, 8);
  return static_cast<uint64_t>(read_u32(bytes)) | static_cast<uint64_t>(read_u32(bytes + 4)) << 32;
}

uint32_t state_crc32(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    made = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool state_section(StateIo* io, const char tag[4]) {
  if (io->writer == nullptr) return state_open_section(io->reader, tag);
  state_begin_section(io->writer, tag);
  return true;
}

bool state_section_end(StateIo* io) {
  if (io->writer == nullptr) return state_close_section(io->reader);
  state_end_section(io->writer);
  return true;
}

void state_io_reject(StateIo* io) {
  if (io->reader != nullptr) state_reject(io->reader);
}

bool state_io_failed(const StateIo* io) { return io->reader != nullptr && io->reader->failed; }

void state_field_bytes_through(StateIo* io, void* data, size_t count) {
  if (io->writer != nullptr) {
    if (!put_block(io->writer, data, count)) state_put_bytes(io->writer, data, count);
    io->writer->next_stamp = 0;
  } else if (!get_block(io->reader, data, count)) {
    state_get_bytes(io->reader, data, count);
  }
}

void state_stamp_next(StateIo* io, uint64_t stamp) {
  if (io->writer != nullptr) io->writer->next_stamp = stamp;
}

// Numbers in memory are the bytes a state holds on a little-endian host, so
// there a run of them can be listed as a block.
void state_field_u16s(StateIo* io, uint16_t* values, size_t count) {
  if constexpr (kStateHostLittleEndian) {
    state_field_bytes(io, values, count * sizeof(uint16_t));
    return;
  }
  if (io->writer != nullptr) state_put_u16s(io->writer, values, count);
  else state_get_u16s(io->reader, values, count);
}

void state_put_le(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t state_get_le(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
