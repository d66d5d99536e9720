#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "machine/cart.h"
#include "machine/memory.h"
#include "monitor/debug.h"
#include "monitor_fixture.h"

namespace {

using k7800_test::file_exists;
using k7800_test::write_file;

class DebuggerTest : public MonitorTest {
 protected:
  // Runs the monitor on `input` as its standard input; returns its result
  // and leaves what it printed in output_.
  int session(const std::string& input) {
    write_file(file("commands.txt"), input);
    EXPECT_NE(std::freopen(file("commands.txt").c_str(), "r", stdin), nullptr);
    int result = -1;
    output_ = capture_stdout([&] { result = debugger(); });
    std::freopen("/dev/null", "r", stdin);
    return result;
  }

  std::string output_;
};

// The instruction line and register line shown after entry and each step.
constexpr const char* kEntryDisplay =
    "1800 EA         NOP\n"
    "A=$00 X=$01 Y=$02 S=$24   PC=$1800  SP=$fd\n";

std::string nop_listing(unsigned from, int count) {
  std::string text;
  char line[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "%04X EA         NOP         \n", (from + i) & 0xFFFF);
    text += line;
  }
  return text;
}

std::string memory_rows(unsigned from, int rows) {
  std::string text;
  char cell[16];
  for (int r = 0; r < rows; ++r) {
    std::snprintf(cell, sizeof cell, "%04x: ", (from + 8 * r) & 0xFFFF);
    text += cell;
    for (int i = 0; i < 8; ++i) {
      std::snprintf(cell, sizeof cell, "%02x ", memory[(from + 8 * r + i) & 0xFFFF]);
      text += cell;
    }
    text += "\n";
  }
  return text;
}

class DebuggerSessionTest : public DebuggerTest {
 protected:
  void SetUp() override {
    DebuggerTest::SetUp();
    for (int a = 0x1800; a < 0x1900; ++a) memory[a] = 0xEA;
    for (int a = 0x2300; a < 0x2500; ++a) memory[a] = static_cast<uint8_t>(a * 7);
    set_cpu(0x1800, 0x00, 0x01, 0x02, 0x24, 0xFD);
  }
};

TEST_F(DebuggerSessionTest, EntryShowsTheStepDisplayAndTheEndOfInputQuits) {
  EXPECT_EQ(session(""), 1);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> ");
}

TEST_F(DebuggerSessionTest, QuitReturnsAtOnce) {
  EXPECT_EQ(session("quit\nmm 1a00 11\n"), 1);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> ");
  EXPECT_EQ(memory[0x1A00], 0x00);
}

TEST_F(DebuggerSessionTest, HelpCommandsPrintTheHelpText) {
  const std::string help =
      "s\t\t  Step\n"
      "quit              Exit emulator\n"
      "mm [addr] [dat]\t  Modify memory. addr=address, dat=data\n"
      "md [addr]         Show memory. addr=Starting address\n"
      "dis [addr]        Disassemble memory.\n"
      "r [addr]          Run to address.\n"
      "go [n]            Run n instructions\n"
      "bank              Show the cartridge banks in use\n";
  EXPECT_EQ(session("help\nh\n?\nHELP\n"), 1);
  EXPECT_EQ(output_, kEntryDisplay + ("> " + help) + ("> " + help) + ("> " + help) +
                         ("> " + help) + "> ");
}

TEST_F(DebuggerSessionTest, LinesThatAskForNothingPrintNothing) {
  // An empty line before any listing, dis and r without an address, spaces
  // only, and an unknown word.
  EXPECT_EQ(session("\ndis\nr\n    \nfoo 1800\ndisx 1800\n"), 1);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> > > > > > > ");
}

TEST_F(DebuggerSessionTest, MdDumpsAndAnEmptyLineContinuesWithoutANewline) {
  EXPECT_EQ(session("md 2300\n\nmd\nMD 0x12345\n"), 1);
  EXPECT_EQ(output_, kEntryDisplay + ("> " + memory_rows(0x2300, 20) + "\n") +
                         ("> " + memory_rows(0x23A0, 20)) +
                         // without an address: from ad, which md does not advance
                         ("> " + memory_rows(0x2300, 20) + "\n") +
                         // above 0xFFFF only the low 16 bits count
                         ("> " + memory_rows(0x2345, 20) + "\n") + "> ");
}

TEST_F(DebuggerSessionTest, DisListsAndAnEmptyLineContinuesWithANewline) {
  EXPECT_EQ(session("dis 1800\n\nDIS 1810\nmd\n"), 1);
  EXPECT_EQ(output_, kEntryDisplay + ("> " + nop_listing(0x1800, 21)) +
                         ("> " + nop_listing(0x1815, 21) + "\n") +
                         ("> " + nop_listing(0x1810, 21)) +
                         // md without an address starts after the listing
                         ("> " + memory_rows(0x1825, 20) + "\n") + "> ");
}

TEST_F(DebuggerSessionTest, MmWritesThroughTheWriteHandlers) {
  memory[0xF000] = 0x78;
  EXPECT_EQ(session("mm f000 ea\n"
                    "mm 1a00 5a\n"
                    "mm 1a01\n"          // the last data again
                    "mm 1a02 0x1ff\n"    // low 8 bits
                    "mm 1a03 zz\n"       // no hex digit: data unchanged
                    "mm 2040 77\n"       // page-zero RAM seen at 0x2040
                    "mm 12345 66\n"),    // low 16 bits of the address
            1);
  EXPECT_EQ(memory[0xF000], 0x78);  // ROM: dropped
  EXPECT_EQ(memory[0x1A00], 0x5A);
  EXPECT_EQ(memory[0x1A01], 0x5A);
  EXPECT_EQ(memory[0x1A02], 0xFF);
  EXPECT_EQ(memory[0x1A03], 0xFF);
  EXPECT_EQ(memory[0x0040], 0x77);
  EXPECT_EQ(memory[0x2345], 0x66);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> > > > > > > > ");
}

// A bank-switched cartridge: the step display and "bank" name the banks in,
// and md reads the bank the CPU sees, before and after a bank select.
TEST_F(DebuggerSessionTest, BanksAreShownAndMdReadsTheBankThatIsIn) {
  std::vector<uint8_t> image(128 + 8 * 0x4000);
  std::memcpy(image.data() + 1, "ATARI7800", 9);
  image[51] = 0x02;  // 128 KB
  image[54] = 0x02;  // SuperGame
  for (size_t i = 128; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i - 128) / 0x4000);
  capture_stdout([&] { ASSERT_EQ(cart_load(image.data(), image.size()), 0); });
  debug_write(0x01, 0x04);
  EXPECT_EQ(session("bank\nmm 8000 5\nbank\nmd 9ff8\n"), 1);
  const std::string row_before = "9ff8: 05 05 05 05 05 05 05 05 \na000: 05 05 05 05 05 05 05 05 \n";
  EXPECT_NE(output_.find("PC=$1800  SP=$fd\nCartridge: bank 0 of 8 at 8000, BIOS out\n"),
            std::string::npos) << output_;
  EXPECT_NE(output_.find("> Cartridge: bank 0 of 8 at 8000, BIOS out\n> > Cartridge: bank 5 of 8 at 8000, BIOS out\n> " + row_before),
            std::string::npos) << output_;
}

TEST_F(DebuggerSessionTest, RunToStoresTheAddressAndLeaves) {
  run_to = 0;
  EXPECT_EQ(session("r\nr 12345\nmm 1a00 11\n"), 0);
  EXPECT_EQ(run_to, 0x2345);
  EXPECT_EQ(memory[0x1A00], 0x00);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> > ");
}

TEST_F(DebuggerSessionTest, LinesLongerThan79CharactersAreCut) {
  const std::string line_79 = "mm" + std::string(73, ' ') + "1a03";  // kept whole
  const std::string line_89 = "mm 1a00 11" + std::string(69, ' ') + "mm 1a01 22";
  EXPECT_EQ(session(line_89 + "\n" + std::string(5000, 'a') + "\n" + "mm 1a02 33\n" + line_79 +
                    "\n"),
            1);
  EXPECT_EQ(memory[0x1A00], 0x11);
  EXPECT_EQ(memory[0x1A01], 0x00);  // the cut-off rest is not a command
  EXPECT_EQ(memory[0x1A02], 0x33);
  EXPECT_EQ(memory[0x1A03], 0x33);
  EXPECT_EQ(output_, std::string(kEntryDisplay) + "> > > > > ");
}

TEST_F(DebuggerSessionTest, MariaDllAndDisallCommands) {
  poke(0x20, {0x0F});
  const std::string maria = capture_stdout(show_maria_registers);
  EXPECT_EQ(session("maria\ndll\ndisall\n"), 1);
  EXPECT_EQ(output_, kEntryDisplay + ("> " + maria) + "> > > ");
  EXPECT_TRUE(file_exists(file("dll.txt")));
  EXPECT_TRUE(file_exists(file("k7800.src")));
}

// The tests below run instructions and need the CPU core.

TEST_F(DebuggerTest, StepRunsExactlyOneInstructionWhateverItsCost) {
  poke(0x1800, {0xA9, 0x10,          // LDA #$10
                0x20, 0x00, 0x19});  // JSR $1900: six cycles
  poke(0x1900, {0xE8});
  set_cpu(0x1800, 0x00, 0x00, 0x00, 0x24, 0xFF);
  EXPECT_EQ(session("s\ns\n"), 1);
  const size_t first = output_.find("> 1802 20 00 19   JSR $1900\nA=$10 X=$00 Y=$00 S=$");
  ASSERT_NE(first, std::string::npos) << output_;
  const size_t second = output_.find("> 1900 E8         INX\nA=$10 X=$00 Y=$00 S=$", first);
  ASSERT_NE(second, std::string::npos) << output_;
  EXPECT_NE(output_.find("  PC=$1900  SP=$fd\n> ", second), std::string::npos) << output_;
}

TEST_F(DebuggerTest, GoRunsTheCountInHexAndLeavesItInAd) {
  for (int a = 0x1800; a < 0x1820; ++a) memory[a] = 0xE8;  // INX
  set_cpu(0x1800, 0x00, 0x00, 0x00, 0x24, 0xFF);
  EXPECT_EQ(session("go 10\nmd\ngo 0\n"), 1);
  size_t displays = 0;
  for (size_t at = output_.find("  PC=$"); at != std::string::npos; at = output_.find("  PC=$", at + 1))
    ++displays;
  EXPECT_EQ(displays, 1u + 16u);
  EXPECT_NE(output_.find("1810 E8         INX\nA=$00 X=$10 Y=$00 S=$"), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("> 0010: "), std::string::npos);
}

}  // namespace
