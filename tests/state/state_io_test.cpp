#include "state/state_io.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint16_t kValues[] = {0x0000, 0x1234, 0xABCD, 0xFF00, 0x00FF};
constexpr size_t kCount = sizeof kValues / sizeof kValues[0];

TEST(StateIoTest, RunOfNumbersIsLaidOutAsSingleFields) {
  StateWriter one_by_one;
  state_begin_section(&one_by_one, "TEST");
  for (uint16_t v : kValues) state_put_u16(&one_by_one, v);
  state_end_section(&one_by_one);

  StateWriter run;
  uint16_t values[kCount];
  std::copy(kValues, kValues + kCount, values);
  StateIo saver = state_saver(&run);
  state_section(&saver, "TEST");
  state_field(&saver, &values);
  state_section_end(&saver);
  EXPECT_EQ(run.bytes, one_by_one.bytes);

  StateReader reader;
  state_reader_open(&reader, run.bytes.data(), run.bytes.size());
  StateIo loader = state_loader(&reader);
  uint16_t back[kCount] = {};
  ASSERT_TRUE(state_section(&loader, "TEST"));
  state_field(&loader, &back);
  EXPECT_TRUE(state_section_end(&loader));
  EXPECT_TRUE(std::equal(back, back + kCount, kValues));
}

TEST(StateIoTest, RunLongerThanItsSectionFailsAndReadsZero) {
  StateWriter w;
  state_begin_section(&w, "TEST");
  state_put_u16s(&w, kValues, kCount - 1);
  state_end_section(&w);
  StateReader r;
  state_reader_open(&r, w.bytes.data(), w.bytes.size());
  ASSERT_TRUE(state_open_section(&r, "TEST"));
  uint16_t back[kCount];
  std::fill(back, back + kCount, 0x5555);
  state_get_u16s(&r, back, kCount);
  EXPECT_TRUE(r.failed);
  for (uint16_t v : back) EXPECT_EQ(v, 0);
}

}  // namespace
