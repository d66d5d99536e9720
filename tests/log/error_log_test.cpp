// The error log as a file: folding of repeated lines, the size cap, and what
// a reader of the file sees before the log is closed.
#include "log/error_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_error_log(path_.c_str())); }
  void TearDown() override { close_error_log(); }
  std::string closed_text() {
    close_error_log();
    return read_file(path_);
  }

  TempDir dir_;
  std::string path_ = dir_.file("error.log");
};

TEST_F(ErrorLogTest, RunsOfIdenticalLinesFoldIntoOneWithTheirCount) {
  struct Case {
    int times;
    const char* expected;
  };
  const Case cases[] = {{1, "Undefined mode: 40\n"},
                        {2, "Undefined mode: 40 (repeated 2 times)\n"},
                        {1234, "Undefined mode: 40 (repeated 1,234 times)\n"},
                        {1000000, "Undefined mode: 40 (repeated 1,000,000 times)\n"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(open_error_log(path_.c_str()));
    for (int i = 0; i < c.times; ++i) log_error("Undefined mode: %x\n", 0x40);
    EXPECT_EQ(closed_text(), c.expected) << c.times;
  }
}

TEST_F(ErrorLogTest, OnlyConsecutiveLinesFold) {
  log_error("undefined MARIA read %x\n", 1);
  log_error("Undefined mode: %x\n", 0x40);
  log_error("Undefined mode: %x\n", 0x40);
  log_error("Undefined mode: %x\n", 0x43);
  log_error("Undefined mode: %x\n", 0x40);
  log_error("Undefined mode: %x\n", 0x40);
  log_error("Undefined mode: %x\n", 0x40);
  EXPECT_EQ(closed_text(),
            "undefined MARIA read 1\n"
            "Undefined mode: 40 (repeated 2 times)\n"
            "Undefined mode: 43\n"
            "Undefined mode: 40 (repeated 3 times)\n");
}

// A killed run loses at most the count and line end of the line under way.
TEST_F(ErrorLogTest, AFlushPutsEveryLineInTheFile) {
  log_error("Undefined mode: %x\n", 1);
  log_error("Undefined mode: %x\n", 2);
  log_error("Undefined mode: %x\n", 2);
  flush_error_log();
  EXPECT_EQ(read_file(path_), "Undefined mode: 1\nUndefined mode: 2");
  log_error("Undefined mode: %x\n", 5);
  EXPECT_EQ(closed_text(), "Undefined mode: 1\nUndefined mode: 2 (repeated 2 times)\nUndefined mode: 5\n");
}

TEST_F(ErrorLogTest, StopsAtTheCapWithALastLineThatSaysSo) {
  for (int i = 0; i < 200000; ++i) log_error("undefined MARIA read %x\n", i & 1);
  log_error("CPU halted on opcode %02X at %04X\n", 0x02, 0x8000);
  const std::string text = closed_text();
  EXPECT_LE(static_cast<int64_t>(text.size()), kErrorLogCap);
  EXPECT_GT(static_cast<int64_t>(text.size()), kErrorLogCap - 200);
  EXPECT_EQ(text.substr(0, 46), "undefined MARIA read 0\nundefined MARIA read 1\n");
  const size_t last = text.rfind('\n', text.size() - 2);
  EXPECT_EQ(text.substr(last + 1),
            "error.log has reached 1,048,576 bytes; later lines are not written\n");
  EXPECT_EQ(text.find("CPU halted"), std::string::npos);
}

TEST_F(ErrorLogTest, LongAndUnfinishedMessagesStayWhole) {
  const std::string long_text(400, 'x');
  log_error("%s\n", long_text.c_str());
  log_error("%s\n", long_text.c_str());
  log_error("no line end");
  log_error("no line end");
  const std::string text = closed_text();
  EXPECT_EQ(text, std::string(254, 'x') + " (repeated 2 times)\nno line endno line end");
}

TEST(ErrorLogClosed, NothingIsWrittenAndNothingFails) {
  close_error_log();
  EXPECT_FALSE(error_log_open());
  log_error("Undefined mode: %x\n", 0x40);
  flush_error_log();
  close_error_log();
  TempDir dir;
  EXPECT_FALSE(open_error_log(dir.file("no/such/dir/error.log").c_str()));
  log_error("Undefined mode: %x\n", 0x40);
}

}  // namespace
