// A monitor session piped into the real binary, as a homebrew developer would
// script one.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

// Asserts that the pieces appear in `text` in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: [" << piece << "]\n" << text;
    at = found + piece.size();
  }
}

class MonitorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    install_cart(dir_, test_cart_path("marker"), "marker.a78");
  }
  RunResult run(const std::string& commands, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"./marker.a78", "-headless", "-nosound", "-nolimit", "-frames=3000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_k7800(args, dir_.path(), commands, 60);
  }
  TempDir dir_;
};

TEST_F(MonitorSession, DebugOptionStopsAtResetAndRunsAScriptedSession) {
  RunResult result = run(
      "help\n"
      "s\n"
      "go 10\n"
      "md 2000\n"
      "\n"
      "mm f000 ea\n"
      "mm 1800 5a\n"
      "md 1800\n"
      "dis c000\n"
      "\n"
      "r c00e\n"
      "md 2000\n"
      "quit\n",
      {"-debug"});
  EXPECT_EQ(result.status, 0);
  const std::string& out = result.output;
  expect_in_order(out, {
      "Initializing keyboard...\n",
      "F000 78         SEI\nA=$00 X=$00 Y=$00 P=$22   PC=$f000  SP=$ff  nv-bdiZc  frame $0 line $0\n> ",
      "s\t\t  Step\nquit              Exit emulator\n",
      "go [n]            Run n instructions\n"
      "bank              Show the cartridge banks in use\n",
      "h, ?, help        List the commands\n> ",
      "F001 D8         CLD\n",  // the step
      "> ",
  });
  // go 10 runs sixteen instructions: sixteen step displays before the next prompt.
  size_t go = out.find("F001 D8         CLD\n");
  size_t after_go = out.find("> ", out.find("> ", go) + 2);
  std::string go_output = out.substr(out.find("> ", go) + 2, after_go - out.find("> ", go) - 2);
  size_t steps = 0;
  for (size_t at = go_output.find("PC=$"); at != std::string::npos; at = go_output.find("PC=$", at + 1)) ++steps;
  EXPECT_EQ(steps, 16u) << go_output;

  expect_in_order(out, {
      "2000: 00 00 00 00 00 00 00 00 \n",   // before the cartridge ran
      "2098: ",                              // the empty line goes on from 20a0 - 8
      "20a0: ",
      "1800: 5a 00 00 00 00 00 00 00 \n",   // RAM written, ROM write dropped
      "C000 A9 5A      LDA #$5A",
      "C00E 4C 0E C0   JMP $C00E",
      "C00E 4C 0E C0   JMP $C00E\n",        // r: back at the breakpoint
      "2000: 5a a5 00 00 00 00 00 00 \n",   // the cartridge's reset code ran
  });
  EXPECT_EQ(out.find("F000: EA"), std::string::npos);
  EXPECT_TRUE(file_exists(dir_.file("k7800.cfg")));
}

TEST_F(MonitorSession, EndOfInputEndsTheRunAndSettingsKeyEntersTheMonitor) {
  write_file(dir_.file("k7800.cfg"), "[config]\ndebug = 1\n");
  RunResult result = run("md 0\n");
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, {"F000 78         SEI\n", "> 0000: ", "> "});
}


// The cartridge's reset code at C000 runs once and ends in a JMP to itself at
// C00E: each "g" stops at the next breakpoint met, the loop's every time
// round, and the hit counts say so.
TEST_F(MonitorSession, BreakpointsStopTheRunningGameAndGContinues) {
  RunResult result = run("b c005\nb c00e\ng\ng\ng\nbl\nbd 2\ng\n", {"-debug", "-frames=5"});
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, {
      "> Breakpoint 1 at C005\n> Breakpoint 2 at C00E\n> ",
      "Breakpoint 1 at C005\n"
      "C005 A9 A5      LDA #$A5\n"
      "A=$5a X=$", "> ",
      "Breakpoint 2 at C00E\n"
      "C00E 4C 0E C0   JMP $C00E\n"
      "A=$0f X=$", "> ",
      "Breakpoint 2 at C00E\n"
      "C00E 4C 0E C0   JMP $C00E\n", "> ",
      "1  C005  hits 1\n2  C00E  hits 2\n> ",
      "Breakpoint 2 at C00E deleted\n> ",
  });
  // With the loop's breakpoint gone the game runs to its frame limit.
  EXPECT_EQ(result.output.find("Breakpoint 2 at C00E\n", result.output.find("deleted")), std::string::npos);
}

// The marker cartridge writes 0x2000 at C002 and 0x2001 at C007.
TEST_F(MonitorSession, WatchpointsStopAfterTheAccessAndSayWhatChanged) {
  RunResult result = run("w 2000-2001\nw 2001 rw\ng\ng\nwl\nwd 1\nwd 1\nwd *\nw\ng\n",
                         {"-debug", "-frames=5"});
  EXPECT_EQ(result.status, 1);  // "wd 1" a second time fails
  expect_in_order(result.output, {
      "> Watchpoint 1 at 2000-2001 (w)\n> Watchpoint 2 at 2001 (rw)\n> ",
      "Watchpoint 1 at 2000: C002 wrote 5A, was 00\n"
      "C005 A9 A5      LDA #$A5\n", "> ",
      "Watchpoint 1 at 2001: C007 wrote A5, was 00\n"
      "C00A A9 0F      LDA #$0F\n", "> ",
      "1  2000-2001  w  hits 2\n2  2001  rw  hits 0\n> ",
      "Watchpoint 1 at 2000-2001 deleted\n> wd: no such watchpoint: 1\n> ",
      "All watchpoints deleted\n> No watchpoints\n> ",
  });
}

// The busy screen's graphics at D000-DFFF are read by MARIA alone; its
// display-list interrupt handler reads and writes 0x80.
TEST_F(MonitorSession, MariaReadsTriggerNoWatchpoint) {
  copy_file(test_cart_path("busy"), dir_.file("busy.a78"));
  std::vector<std::string> args = {"./busy.a78", "-headless", "-nosound", "-nolimit", "-frames=5", "-debug"};
  RunResult result = run_k7800(args, dir_.path(), "w d000-dfff r\nw 80 rw\ng\nwd 2\ng\n", 60);
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, {"> Watchpoint 2 at 0080: ", "> Watchpoint 2 at 0080 deleted\n> "});
  const size_t set = result.output.find("Watchpoint 1 at D000-DFFF (r)\n");
  ASSERT_NE(set, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Watchpoint 1 at D", set + 1), std::string::npos) << result.output;
}

// The crash cartridge runs a BRK at C002 and then jumps to 5000, where a
// 16 KB cartridge holds nothing; the jam cartridge halts at C005.
TEST_F(MonitorSession, BrkAJumpWhereNothingIsAndAHaltOpenTheMonitorUntilBrkOff) {
  copy_file(test_cart_path("crash"), dir_.file("crash.a78"));
  copy_file(test_cart_path("jam"), dir_.file("jam.a78"));
  const std::vector<std::string> base = {"-headless", "-nosound", "-nolimit", "-frames=5", "-debug"};
  auto run_cart = [&](const char* cart, const std::string& commands) {
    std::vector<std::string> args = {cart};
    args.insert(args.end(), base.begin(), base.end());
    return run_k7800(args, dir_.path(), commands, 60);
  };
  RunResult crash = run_cart("./crash.a78", "brk\ng\ng\ng\n");
  EXPECT_EQ(crash.status, 0);
  expect_in_order(crash.output, {
      "> Stops at BRK, a halt or a jump where no memory is: on\n> ",
      "BRK at C002\nC002 00         BRK\n", "> ",
      "From C004 to 5000, where no ROM or RAM is\n5000 00         BRK\n", "> ",
  });
  RunResult off = run_cart("./crash.a78", "brk off\ng\n");
  EXPECT_EQ(off.status, 0);
  EXPECT_NE(off.output.find("> Stops at BRK, a halt or a jump where no memory is: off\n> "), std::string::npos);
  EXPECT_EQ(off.output.find("BRK at"), std::string::npos) << off.output;
  EXPECT_EQ(off.output.find("From "), std::string::npos) << off.output;

  RunResult jam = run_cart("./jam.a78", "g\ns\ng\n");
  EXPECT_EQ(jam.status, 0);
  expect_in_order(jam.output, {"CPU halted on opcode 02 at C005\nC005 02         JAM\n", "> ",
                               "C005 02         JAM\n"});
  EXPECT_EQ(read_file(dir_.file("error.log")), "CPU halted on opcode 02 at C005\n");
}

// The calls cartridge's main loop at C00A calls add_two (C013), which calls
// add_one (C01A) twice, and then wait_frame, which returns in the next frame.
TEST_F(MonitorSession, StepOverAndOutOfSubroutinesAndRunByFramesAndLines) {
  install_cart(dir_, test_cart_path("calls"), "calls.a78");
  RunResult result = run_k7800({"./calls.a78", "-headless", "-nosound", "-nolimit", "-frames=10", "-debug"},
                               dir_.path(),
                               "r c00a\nn\nn\nn\ns\ns\nout\nout\nframe\nline 3\nline\nframe 2\n", 60);
  EXPECT_EQ(result.status, 0);
  expect_in_order(result.output, {
      "> C00A 20 13 C0   JSR $C013\n",
      "> C00D 20 24 C0   JSR $C024\nA=$00 X=$02 ",  // n: add_two ran whole
      "  frame $0 line $2\n",
      "> C010 4C 0A C0   JMP $C00A\n",               // n: wait_frame waited
      "  frame $0 line $10\n",
      "> C00A 20 13 C0   JSR $C013\n",               // n on a JMP steps
      "> C013 20 1A C0   JSR $C01A\n",               // s goes in
      "> C01A EE 00 22   INC $2200\n",
      "> C016 20 1A C0   JSR $C01A\nA=$00 X=$03 ",  // out of add_one
      "> C00D 20 24 C0   JSR $C024\nA=$00 X=$04 ",  // out of add_two
      "  frame $1 line $0\n> ",
      "  frame $1 line $3\n> ",
      "  frame $1 line $4\n> ",
      "  frame $3 line $0\n> ",
  });
}

// The calls cartridge with the symbol file dasm wrote beside it: labels in
// breakpoints, watchpoints, conditions, listings and the register display.
TEST_F(MonitorSession, TheProgramsLabelsAreReadBesideTheCartridgeAndUsedEverywhere) {
  install_cart(dir_, test_cart_path("calls"), "calls.a78");
  std::string symbols = test_cart_path("calls");
  symbols.replace(symbols.size() - 4, 4, ".sym");  // dasm -s wrote it beside the image
  copy_file(symbols, dir_.file("calls.sym"));
  RunResult result = run_k7800(
      {"./calls.a78", "-headless", "-nosound", "-nolimit", "-frames=10", "-debug"}, dir_.path(),
      "b main_loop\ng\nbd 1\nb add_one if [score]==5\nb add_two if x==4\ng\ng\nbl\nbd *\n"
      "w score+1\ng\n?score\n?wait_frame+2\n?nope\nb nope\ndis wait_frame\n",
      60);
  EXPECT_EQ(result.status, 1);  // the unknown label fails
  expect_in_order(result.output, {
      "symbols read from ./calls.sym\n",
      "> Breakpoint 1 at C00A\n> ",
      "Breakpoint 1 at C00A\nmain_loop:\nC00A 20 13 C0   JSR add_two\n", "> ",
      "> Breakpoint 2 at C01A if [score]==5\n> Breakpoint 3 at C013 if x==4\n> ",
      // X counts the score on; add_two first meets X=4, then add_one score 5
      "Breakpoint 3 at C013\nadd_two:\nC013 20 1A C0   JSR add_one\n", "X=$04 ", "> ",
      "Breakpoint 2 at C01A\nadd_one:\nC01A EE 00 22   INC score\n", "> ",
      "2  C01A  hits 1  if [score]==5  add_one\n3  C013  hits 1  if x==4  add_two\n> ",
      "> Watchpoint 1 at 2201 (w)\n> Watchpoint 1 at 2201: C020 wrote 06, was 05\n"
      "C023 60         RTS\n", "> ",
      "score = 2200\n> wait_frame+2 = C026\n> ?: no such label: nope\n> b: not an address: nope\n> ",
      "wait_frame:\nC024 A5 28      LDA MSTAT   \nC026 10 FC      BPL wait_frame\n",
  });
}

// A headless script is not left waiting: "out" in the main loop, where the
// stack is empty, is refused, and a save that cannot be written fails the
// run as a refused command does.
TEST_F(MonitorSession, OutInTheMainLoopAndAFailedSaveFailTheScript) {
  install_cart(dir_, test_cart_path("calls"), "calls.a78");
  write_file(dir_.file("file.txt"), "a regular file\n");
  const std::vector<std::string> args = {"./calls.a78", "-headless", "-nosound", "-nolimit", "-frames=10", "-debug"};
  RunResult out = run_k7800(args, dir_.path(), "r c00a\nout\nreg\n", 60);
  EXPECT_EQ(out.status, 1) << out.output;
  expect_in_order(out.output, {"> out: nothing to return from: the stack is empty\n> C00A 20 13 C0   JSR $C013\n"});
  RunResult save = run_k7800(args, dir_.path(), "save file.txt/x\n", 60);
  EXPECT_EQ(save.status, 1) << save.output;
  expect_in_order(save.output, {"> Could not save the state to file.txt/x: Not a directory\n> "});
}

// The listings never take the place of the cartridge, whatever it is called.
TEST_F(MonitorSession, ListingsOverTheCartridgeAreRefused) {
  for (const char* listing : {"k7800.src", "dll.txt"}) {
    install_cart(dir_, test_cart_path("calls"), listing);
    const std::vector<uint8_t> cart = read_bytes(dir_.file(listing));
    const std::string command = std::string(listing) == "k7800.src" ? "disall\n" : "dll\n";
    RunResult run = run_k7800({std::string("./") + listing, "-headless", "-nosound", "-frames=2", "-debug"},
                              dir_.path(), command, 60);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(std::string("Could not create the file ") + listing + ": it would overwrite"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_bytes(dir_.file(listing)), cart) << listing;
  }
}

// A developer's test script: commands from a file, the run's status says
// whether every one of them worked. The trace and the zone view of the busy
// screen (sixteen zones of the same list of eight objects and a text line).
TEST_F(MonitorSession, AScriptOfCommandsRunsAndItsStatusSaysWhetherAllWorked) {
  install_cart(dir_, test_cart_path("busy"), "busy.a78");
  const std::vector<std::string> args = {"./busy.a78", "-headless", "-nosound", "-nolimit", "-frames=4", "-debug"};
  const std::string script = "frame 2\ndl\ndl 2\ntrace trace.txt 3\ns\nline\ntrace off\n";
  RunResult good = run_k7800(args, dir_.path(), script, 60);
  EXPECT_EQ(good.status, 0) << good.output;
  expect_in_order(good.output, {
      "> Zone 0: lines 0-15  list ", "  DLI\nZone 1: lines 16-31  list ",
      "Zone 15: lines 240-255  list ",
      "> Zone 2: lines 32-47  list ",
      "160A  P1  width  8  x   0  graphics D000\n",
      "160A  P2  width 20  x   4  graphics ", " (characters)\n  DMA ",
      " MARIA cycles a line (",
      "> Tracing into trace.txt\n> ", "> Trace off, 3 instructions written\n> ",
  });
  const std::string trace = read_file(dir_.file("trace.txt"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
  EXPECT_NE(trace.find(" A="), std::string::npos) << trace;
  EXPECT_NE(trace.find(" frame 2 line "), std::string::npos) << trace;

  RunResult bad = run_k7800(args, dir_.path(), script + "dl 16\n", 60);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("> dl: no such zone: 16\n> "), std::string::npos) << bad.output;
}

}  // namespace
