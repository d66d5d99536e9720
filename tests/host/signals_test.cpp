// Signals at the moments a user sends them: Ctrl-C at a prompt of the
// terminal, a kill while a game runs and records.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

TEST(SignalTest, KillDuringTheGameEndsItLikeQuitThenByTheSignal) {
  TempDir dir;
  install_cart(dir, demo_cart_path(), "demo.a78");
  BackgroundRun run({"./demo.a78", "-headless", "-nolimit", "-wav=rec.wav", "-snap=shot.png"},
                    dir.path());
  // The recording grows in a temporary beside rec.wav until the end.
  const auto recorded = [&] {
    const std::vector<std::string> temporaries = files_starting_with(dir.path(), "rec.wav.");
    return temporaries.size() == 1 ? file_size(dir.file(temporaries[0])) : 0;
  };
  ASSERT_TRUE(wait_until([&] { return recorded() > 44u + 31400u / 2; }, 30))
      << "half a second is not recorded";  // and the game runs
  ASSERT_TRUE(run.running());
  run.send_signal(SIGTERM);
  RunResult result = run.wait(20);
  EXPECT_EQ(result.signal, SIGTERM) << result.output;
  EXPECT_EQ(read_png(dir.file("shot.png")).width, 320) << result.output;
  const std::vector<uint8_t> wav = read_bytes(dir.file("rec.wav"));
  ASSERT_GT(wav.size(), 44u + 31400u / 2) << result.output;  // half a second at least
  const uint32_t data = le32(wav, 40);
  EXPECT_EQ(wav.size(), 44u + data + (data & 1));
  EXPECT_EQ(le32(wav, 4), 36u + data + (data & 1));
  EXPECT_TRUE(file_exists(dir.file("k7800.cfg")));
  EXPECT_EQ(files_starting_with(dir.path(), "rec.wav."), std::vector<std::string>{});
}

// Runs k7800 on the terminal whose two ends openpty gave; returns the
// child's pid.
pid_t run_on_terminal(const std::vector<std::string>& args, const std::string& dir, int master, int slave) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(K7800_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(K7800_BIN, argv.data());
    _exit(127);
  }
  return pid;
}

bool echo_is_off(int terminal) {
  termios modes{};
  return tcgetattr(terminal, &modes) == 0 && !(modes.c_lflag & ECHO);
}

TEST(SignalTest, CtrlCAtTheSoundPromptGivesTheTerminalBack) {
  TempDir dir;
  install_cart(dir, test_cart_path("marker"), "cart.a78");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Looked at before the program starts: on a busy machine it may reach its
  // prompt before this process runs again.
  ASSERT_FALSE(echo_is_off(slave));
  const pid_t pid = run_on_terminal({"./cart.a78", "-headless"}, dir.path(), master, slave);
  ASSERT_GT(pid, 0);
  // The prompt reads one key with echo off.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string seen;
  while (!echo_is_off(slave) && std::chrono::steady_clock::now() < deadline) {
    char buffer[512];
    pollfd out{master, POLLIN, 0};
    if (poll(&out, 1, 10) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<size_t>(n));
    }
  }
  ASSERT_TRUE(echo_is_off(slave)) << seen;
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ICANON);
  close(master);
  close(slave);
}

}  // namespace
