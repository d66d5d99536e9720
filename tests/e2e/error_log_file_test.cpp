// error.log as the real program leaves it: bounded however much a game
// logs, and written as the game runs, not only at the end.
#include <gtest/gtest.h>

#include "log/error_log.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

TEST(ErrorLogFileTest, ChattyGameStopsAtTheCap) {
  TempDir dir;
  install_cart(dir, test_cart_path("chatty"), "chatty.a78");
  // About 100 KB of log a frame, were it not bounded.
  RunResult run = run_k7800({"./chatty.a78", "-headless", "-nosound", "-nolimit", "-frames=30"},
                            dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string log = read_file(dir.file("error.log"));
  EXPECT_LE(static_cast<int64_t>(log.size()), kErrorLogCap);
  EXPECT_EQ(log.substr(0, 60), "MARIA CTRL=60\nundefined MARIA read 1\nundefined MARIA read 2\n");
  EXPECT_EQ(log.substr(log.size() - 67),
            "error.log has reached 1,048,576 bytes; later lines are not written\n");
}

// The chatty cartridge logs as long as it runs; what a frame logged is in
// the file before the next frame starts.
TEST(ErrorLogFileTest, KilledRunLeavesWhatItLogged) {
  TempDir dir;
  install_cart(dir, test_cart_path("chatty"), "chatty.a78");
  BackgroundRun run({"./chatty.a78", "-headless", "-nosound"}, dir.path());
  const std::string first_lines = "MARIA CTRL=60\nundefined MARIA read 1\nundefined MARIA read 2\n";
  EXPECT_TRUE(wait_until([&] { return read_file(dir.file("error.log")).substr(0, 60) == first_lines; }))
      << read_file(dir.file("error.log")).substr(0, 200);
  ASSERT_TRUE(run.running());
  run.wait(0);  // killed
  EXPECT_EQ(read_file(dir.file("error.log")).substr(0, 60), first_lines);
}

}  // namespace
