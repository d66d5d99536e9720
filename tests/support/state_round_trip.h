// A chip's state struct through its one state function: saved from one
// scribbling, loaded over another, it must come back whole, so that a field
// the function leaves out shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "state/state_io.h"

namespace k7800_test {

// A T with every byte set, byte i to seed + i: two seeds 1 apart give
// different values in every field. Its bools hold no true or false yet; the
// test sets them.
template <typename T>
T scribbled(uint8_t seed) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  std::memcpy(&value, bytes, sizeof bytes);
  return value;
}

// Puts `saved` in the chip's struct `*live`, saves it with `state`, puts
// `other` in its place and loads. Returns what the load left in `*live`.
template <typename T>
T save_then_load_over(T* live, const T& saved, const T& other, void (*state)(StateIo*)) {
  *live = saved;
  StateWriter writer;
  StateIo out = state_saver(&writer);
  state(&out);
  *live = other;
  StateReader reader;
  state_reader_open(&reader, writer.bytes.data(), writer.bytes.size());
  StateIo in = state_loader(&reader);
  state(&in);
  EXPECT_FALSE(reader.failed) << "the state was refused";
  return *live;
}

}  // namespace k7800_test
