// error.log as the real program leaves it: bounded however much a game
// logs, and written as the game runs, not only at the end.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
  EXPECT_EQ(log.substr(0, 46), "undefined MARIA read 1\nundefined MARIA read 2\n");
  EXPECT_EQ(log.substr(log.size() - 67),
            "error.log has reached 1,048,576 bytes; later lines are not written\n");
}

// The chatty cartridge logs as long as it runs; what a frame logged is in
// the file before the next frame starts.
TEST(ErrorLogFileTest, KilledRunLeavesWhatItLogged) {
  TempDir dir;
  install_cart(dir, test_cart_path("chatty"), "chatty.a78");
  BackgroundRun run({"./chatty.a78", "-headless", "-nosound"}, dir.path());
  const std::string first_lines = "undefined MARIA read 1\nundefined MARIA read 2\n";
  EXPECT_TRUE(wait_until([&] { return read_file(dir.file("error.log")).substr(0, 46) == first_lines; }))
      << read_file(dir.file("error.log")).substr(0, 200);
  ASSERT_TRUE(run.running());
  run.wait(0);  // killed
  EXPECT_EQ(read_file(dir.file("error.log")).substr(0, 46), first_lines);
}

// Normal play logs nothing: the demo and a public game, with their display
// lists, interrupts and CTRL writes, leave the file empty.
TEST(ErrorLogFileTest, NormalPlayLeavesTheLogEmpty) {
  std::vector<std::pair<std::string, std::string>> carts = {{demo_cart_path(), "demo.a78"}};
  if (has_shared_testdata()) carts.emplace_back(shared_testdata() + "/carts/astrowing.a78", "astrowing.a78");
  for (const auto& [from, name] : carts) {
    TempDir dir;
    install_cart(dir, from, name);
    RunResult run = run_k7800({"./" + name, "-headless", "-nosound", "-nolimit", "-frames=300"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_file(dir.file("error.log")), "") << name;
  }
}

}  // namespace
