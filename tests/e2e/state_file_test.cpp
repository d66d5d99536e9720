// Machine states in files, across runs of the program: a run from a state
// goes on exactly as the run that wrote it, and a file that is no state of
// this cartridge is refused with one line and a failure status, the run not
// started.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/state_file.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_boot_rom(dir_);
    copy_file(demo_cart_path(), dir_.file("demo.a78"));
    copy_file(test_cart_path("bankgame"), dir_.file("bankgame.a78"));
  }

  RunResult run(const std::string& cart, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"./" + cart, "-headless", "-nolimit"};
    args.insert(args.end(), options.begin(), options.end());
    return run_k7800(args, dir_.path());
  }

  void expect_refused(const std::string& state, const std::string& why) {
    const RunResult r = run("demo.a78", {"-nosound", "-frames=1", "-load-state=" + state,
                                         "-snap=refused.png"});
    EXPECT_EQ(r.status, 1) << state << "\n" << r.output;
    EXPECT_NE(r.output.find("Could not load the state " + state + ": it " + why), std::string::npos)
        << r.output;
    EXPECT_FALSE(file_exists(dir_.file("refused.png"))) << state << ": the run went on";
  }

  TempDir dir_;
};

TEST_F(StateFileTest, RunsFromAStateGoOnAsTheRunThatWroteIt) {
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=100", "-save-state=at100.st"}).status, 0);
  // One frame from the state is frame 101 of a run from power-on, to the byte.
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=101", "-save-state=straight.st"}).status, 0);
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=1", "-load-state=at100.st",
                             "-save-state=resumed.st"}).status, 0);
  EXPECT_TRUE(read_bytes(dir_.file("straight.st")) == read_bytes(dir_.file("resumed.st")));
  // The picture sixty frames on is the uninterrupted run's.
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=160", "-snap=straight.png"}).status, 0);
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=60", "-load-state=at100.st",
                             "-snap=resumed.png"}).status, 0);
  EXPECT_TRUE(read_bytes(dir_.file("straight.png")) == read_bytes(dir_.file("resumed.png")));
  // With sound, two runs from one state give the same picture and recording.
  ASSERT_EQ(run("demo.a78", {"-frames=100", "-wav=first.wav", "-save-state=sound.st"}).status, 0);
  for (const char* n : {"1", "2"}) {
    const RunResult r = run("demo.a78", {"-frames=60", "-load-state=sound.st",
                                         std::string("-wav=") + n + ".wav",
                                         std::string("-snap=") + n + ".png"});
    ASSERT_EQ(r.status, 0) << r.output;
  }
  EXPECT_GT(read_bytes(dir_.file("1.wav")).size(), 30000u);
  EXPECT_TRUE(read_bytes(dir_.file("1.wav")) == read_bytes(dir_.file("2.wav")));
  EXPECT_TRUE(read_bytes(dir_.file("1.png")) == read_bytes(dir_.file("2.png")));
}

TEST_F(StateFileTest, FilesThatAreNoStateOfThisCartridgeAreRefused) {
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=10", "-save-state=good.st"}).status, 0);
  ASSERT_EQ(run("bankgame.a78", {"-nosound", "-frames=10", "-save-state=other.st"}).status, 0);
  const std::vector<uint8_t> good = read_bytes(dir_.file("good.st"));
  ASSERT_GT(good.size(), 28u);
  std::vector<uint8_t> version = good;  // a state of the format before this one
  version[8] = static_cast<uint8_t>(kStateFileVersion - 1);
  std::vector<uint8_t> damaged = good;
  damaged[good.size() / 2] ^= 0x40;
  std::vector<uint8_t> garbage(good.size(), 0x55);
  write_bytes(dir_.file("version.st"), version);
  write_bytes(dir_.file("damaged.st"), damaged);
  write_bytes(dir_.file("garbage.st"), garbage);
  write_bytes(dir_.file("short.st"), std::vector<uint8_t>(good.begin(), good.end() - 1));
  write_bytes(dir_.file("header.st"), std::vector<uint8_t>(good.begin(), good.begin() + 20));
  expect_refused("other.st", "is a state of another cartridge");
  expect_refused("version.st", "is a state of another version");
  expect_refused("damaged.st", "is damaged");
  expect_refused("garbage.st", "is not a state file");
  expect_refused("short.st", "is cut short");
  expect_refused("header.st", "is not a state file");
  const RunResult missing = run("demo.a78", {"-nosound", "-load-state=none.st"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("Could not load the state none.st"), std::string::npos);
}

TEST_F(StateFileTest, StatesAreWrittenWholeAndNeverOverTheRunsOwnFiles) {
  for (const char* guarded : {"demo.a78", "7800.rom", "k7800.cfg", "error.log"}) {
    const std::vector<uint8_t> before = read_bytes(dir_.file(guarded));
    const RunResult r = run("demo.a78", {"-nosound", "-frames=2", std::string("-save-state=") + guarded});
    EXPECT_EQ(r.status, 1) << guarded;
    EXPECT_NE(r.output.find("would overwrite"), std::string::npos) << r.output;
    if (!before.empty()) {
      EXPECT_TRUE(read_bytes(dir_.file(guarded)) == before) << guarded;
    }
  }
  const RunResult same = run("demo.a78", {"-nosound", "-frames=2", "-save-state=x.png", "-snap=x.png"});
  EXPECT_EQ(same.status, 1);
  // A state written over an old one replaces it whole, and leaves nothing beside it.
  write_file(dir_.file("old.st"), "an old state");
  ASSERT_EQ(run("demo.a78", {"-nosound", "-frames=2", "-save-state=old.st"}).status, 0);
  EXPECT_EQ(read_file(dir_.file("old.st")).substr(0, 7), "K7800ST");
  // Into a folder that does not exist: one line, a failure.
  const RunResult nowhere = run("demo.a78", {"-nosound", "-frames=2", "-save-state=no/such.st"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.output.find("Could not save the state to no/such.st"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".st."), std::string::npos)
        << "left behind: " << entry.path();
}

}  // namespace

namespace {

// The monitor saves a state where it stopped and loads it back: the
// registers and memory return, and the file keeps the name as typed.
TEST(MonitorStateTest, SaveAndLoadInTheMonitor) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(demo_cart_path(), dir.file("demo.a78"));
  const RunResult r = run_k7800({"./demo.a78", "-headless", "-nosound", "-nolimit", "-debug"},
                                dir.path(),
                                "save Here.st\n"
                                "mm 1800 5a\n"
                                "reg a=77 pc=1234\n"
                                "load Here.st\n"
                                "md 1800\n"
                                "load Missing.st\n"
                                "save ./k7800.cfg\n"
                                "quit\n");
  EXPECT_EQ(r.status, 1) << r.output;  // the load and the save that could not be done fail
  EXPECT_TRUE(file_exists(dir.file("Here.st")));
  EXPECT_NE(r.output.find("State saved to Here.st"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("State loaded from Here.st"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("A=$77"), r.output.rfind("A=$77")) << "the load left A as set";
  EXPECT_NE(r.output.find("1800: 00"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("1800: 5a"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Could not load the state Missing.st"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("save=./k7800.cfg would overwrite the settings file"), std::string::npos)
      << r.output;
}

}  // namespace

namespace {

// "back n" goes back through the rewind ring, counting from the frame
// boundary the monitor stopped at; with -norewind there is nothing to go to.
TEST(MonitorStateTest, BackGoesBackFrames) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(demo_cart_path(), dir.file("demo.a78"));
  const std::vector<std::string> args = {"./demo.a78", "-headless", "-nosound", "-nolimit", "-debug"};
  const RunResult r = run_k7800(args, dir.path(), "frame a\nback 3\nback\nback 100\nquit\n");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* said : {"Back 3 frames, at frame 7", "Back 1 frame, at frame 6",
                           "Back 6 frames, at frame 0"})
    EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n" << r.output;
  // A load starts a new course of time: going back never reaches the frames
  // run before it, nor the ones it left.
  const RunResult loaded = run_k7800(
      args, dir.path(), "frame 2\nsave s.st\nframe 3\nload s.st\nback 1\nframe 2\nback 1\nback 5\nquit\n");
  EXPECT_EQ(loaded.status, 1) << loaded.output;  // the back with no state to go to fails
  size_t at = 0;
  for (const char* said : {"State loaded from s.st", "No states to go back to", "Back 1 frame, at frame 3",
                           "Back 1 frame, at frame 2"}) {
    at = loaded.output.find(said, at);
    ASSERT_NE(at, std::string::npos) << "missing, in order: " << said << "\n" << loaded.output;
  }
  std::vector<std::string> off = args;
  off.push_back("-norewind");
  const RunResult none = run_k7800(off, dir.path(), "frame a\nback\nback i 1\nquit\n");
  EXPECT_NE(none.output.find("No states to go back to"), std::string::npos) << none.output;
  EXPECT_NE(none.output.find("No state goes 1 instructions back"), std::string::npos) << none.output;
}

}  // namespace

namespace {

// A movie is one run from its start: while one records or plays, the
// monitor's load and back refuse with one line and the machine stays where
// it is, as the keys do.
TEST(MonitorStateTest, LoadAndBackRefuseWhileAMovieRuns) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(demo_cart_path(), dir.file("demo.a78"));
  ASSERT_EQ(run_k7800({"./demo.a78", "-headless", "-nosound", "-frames=10", "-record=rec.mv"},
                      dir.path()).status, 0);
  const std::string script = "save here.st\nframe 5\nload here.st\nback 2\nreg\nquit\n";
  for (const char* movie : {"-record=new.mv", "-play=rec.mv"}) {
    const RunResult r = run_k7800({"./demo.a78", "-headless", "-nosound", "-nolimit", "-debug", movie},
                                  dir.path(), script);
    EXPECT_EQ(r.status, 1) << movie << "\n" << r.output;
    for (const char* command : {"load", "back"})
      EXPECT_NE(r.output.find(std::string(command) +
                              ": no states are loaded while a movie records or plays"),
                std::string::npos)
          << movie << " " << command << "\n" << r.output;
    EXPECT_EQ(r.output.find("State loaded"), std::string::npos) << movie;
    EXPECT_EQ(r.output.find("Back "), std::string::npos) << movie;
    EXPECT_NE(r.output.find("frame $5 line $0"), std::string::npos) << movie << "\n" << r.output;
  }
}

}  // namespace

namespace {

struct TracedInstruction {
  unsigned pc, a, x, y, s, p, frame, line;
};

// The registers display as the monitor prints it for a traced instruction.
std::string display_of(const TracedInstruction& t) {
  char text[160];
  std::snprintf(text, sizeof text, "A=$%02x X=$%02x Y=$%02x P=$%02x   PC=$%04x  SP=$%02x", t.a, t.x,
                t.y, t.p, t.pc, t.s);
  std::string shown = text;
  std::snprintf(text, sizeof text, "frame $%x line $%x", t.frame, t.line);
  return shown + "|" + text;
}

std::vector<TracedInstruction> read_trace(const std::string& path) {
  std::vector<TracedInstruction> trace;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    TracedInstruction t{};
    const size_t regs = line.find("A=");
    if (regs == std::string::npos ||
        std::sscanf(line.c_str(), "%4x", &t.pc) != 1 ||
        std::sscanf(line.c_str() + regs, "A=%x X=%x Y=%x S=%x P=%x frame %x line %x", &t.a, &t.x, &t.y,
                    &t.s, &t.p, &t.frame, &t.line) != 7)
      continue;
    trace.push_back(t);
  }
  return trace;
}

// The display that follows the line `said` in the monitor's output, as
// display_of writes it.
std::string display_after(const std::string& output, const std::string& said) {
  const size_t at = output.find(said);
  if (at == std::string::npos) return "(no \"" + said + "\")";
  const size_t regs = output.find("A=$", at);
  const size_t end = output.find('\n', regs);
  const std::string line = output.substr(regs, end - regs);
  const size_t frame = line.find("frame $");
  return line.substr(0, line.find("  SP=$") + 8) + "|" + line.substr(frame);
}

// "back i n" takes the machine to where it was n instructions before, as the
// trace of the run saw it then: registers, frame and scanline. From steps the
// monitor took, from a breakpoint inside a frame, and into the frame before.
TEST(MonitorStateTest, BackByInstructionsReturnsToTheTracedInstruction) {
  TempDir dir;
  install_boot_rom(dir);
  copy_file(demo_cart_path(), dir.file("demo.a78"));
  const RunResult r = run_k7800({"./demo.a78", "-headless", "-nosound", "-nolimit", "-debug"}, dir.path(),
                                "trace t.txt\n"
                                "frame 3\n"
                                "go 28\n"
                                "b e198\n"
                                "g\n"
                                "go 6\n"
                                "trace off\n"
                                "back i 4\n"
                                "back i 10\n"
                                "back i 60\n"
                                "back i 5000\n"
                                "quit\n");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<TracedInstruction> trace = read_trace(dir.file("t.txt"));
  ASSERT_GT(trace.size(), 0x5000u + 0x80u);
  size_t at = trace.size();
  for (const auto& [back, said] : std::vector<std::pair<size_t, std::string>>{
           {0x4, "Back 4 instructions"}, {0x10, "Back 16 instructions"},
           {0x60, "Back 96 instructions"}, {0x5000, "Back 20480 instructions"}}) {
    at -= back;
    EXPECT_EQ(display_after(r.output, said), display_of(trace[at])) << said << "\n" << r.output;
  }
  // The breakpoint, the steps and the frames crossed are all part of it.
  EXPECT_NE(r.output.find("Breakpoint 1 at E198"), std::string::npos) << r.output;
  EXPECT_GT(trace.back().frame, trace[at].frame);
}

}  // namespace
