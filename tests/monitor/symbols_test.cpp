// The program's labels, read from the files dasm writes: the symbol file
// (-s) and the listing (-l), in the forms the assembler prints them.
#include "monitor/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using k7800_test::TempDir;
using k7800_test::write_file;

class SymbolsTest : public ::testing::Test {
 protected:
  void TearDown() override { symbols_clear(); }
  int load(const std::string& text) {
    write_file(dir_.file("program.sym"), text);
    return symbols_load(dir_.file("program.sym").c_str());
  }
  TempDir dir_;
};

TEST_F(SymbolsTest, SymbolFileGivesLabelsBeforeConstantsOfTheSameValue) {
  EXPECT_EQ(load("--- Symbol List (sorted by symbol)\n"
                 "6.display                c024              (R )\n"
                 "add_one                  c01a              (R )\n"
                 "CTRL_DMA_ON              0040                  \n"
                 "zp_counter               0040              (R )\n"
                 "MSTAT                    0028                  \n"
                 "--- End of Symbol List.\n"),
            4);
  uint16_t value = 0;
  ASSERT_TRUE(symbol_value("ADD_ONE", &value));
  EXPECT_EQ(value, 0xC01A);
  EXPECT_FALSE(symbol_value("6.display", &value));  // a macro's own label
  EXPECT_STREQ(symbol_at(0xC01A, true), "add_one");
  EXPECT_STREQ(symbol_at(0x0040, false), "zp_counter");
  EXPECT_STREQ(symbol_at(0x0028, false), "MSTAT");
  EXPECT_EQ(symbol_at(0x0028, true), nullptr);  // a constant names no code
  EXPECT_EQ(symbol_at(0xC024, false), nullptr);
}

TEST_F(SymbolsTest, ListingGivesLabelLinesAndEquates) {
  EXPECT_EQ(load("------- FILE calls.asm LEVEL 1 PASS 2\n"
                 "     34  10000 ????\t\t00 28\t    MSTAT      =\t$28\n"
                 "    154  10000 ????\t\t22 00\t    score      =\t$2200\n"
                 "     16  c00a\t\t\t\t   main_loop\n"
                 "     17  c00a\t\t       20 13 c0 \t      jsr\tadd_two\n"
                 "      1  c024\t\t\t\t   .display\n"
                 "     59  0080\t\t\t\t\t      rts\n"      // assembled out: no label
                 "     67  0080\t\t\t\t\t      ENDIF\n"),
            3);
  uint16_t value = 0;
  ASSERT_TRUE(symbol_value("score", &value));
  EXPECT_EQ(value, 0x2200);
  EXPECT_STREQ(symbol_at(0xC00A, true), "main_loop");
  EXPECT_STREQ(symbol_at(0x0028, false), "MSTAT");
}

// A command reads a word of hex digits as a number, so such names are left
// out, from the listing too; the rest show with bytes that are no printable
// ASCII escaped, and cut after 29 characters when longer than 32.
TEST_F(SymbolsTest, NamesOfHexDigitsAreLeftOutAndNamesShowEscapedAndCut) {
  const std::string name_32(32, 'n');
  const std::string name_33 = "m" + std::string(32, 'o');
  EXPECT_EQ(load("------- FILE t.asm LEVEL 1 PASS 2\n"
                 "     16  c000\t\t\t\t   Dead\n"
                 "     17  c001\t\t\t\t   decade\n"
                 "     18  c002\t\t\t\t   " + name_32 + "\n"
                 "     19  c003\t\t\t\t   " + name_33 + "\n"
                 "     20  c004\t\t\t\t   bell\a\x9b" + "\n"
                 "     21  c005\t\t\t\t   deadly\n"),
            4);
  EXPECT_EQ(symbols_read_as_numbers(), (std::vector<std::string>{"Dead", "decade"}));
  uint16_t value = 0;
  EXPECT_FALSE(symbol_value("dead", &value));
  EXPECT_TRUE(symbol_value("deadly", &value));
  EXPECT_EQ(symbol_at(0xC000, true), nullptr);
  EXPECT_EQ(symbol_at(0xC002, true), name_32);
  EXPECT_EQ(symbol_at(0xC003, true), "m" + std::string(28, 'o') + "...");
  EXPECT_STREQ(symbol_at(0xC004, true), "bell\\x07\\x9B");
}

TEST_F(SymbolsTest, AFileWithoutSymbolsOrNoFileReadsNone) {
  EXPECT_EQ(load("nothing here\n"), -1);
  EXPECT_EQ(symbols_load(dir_.file("absent.sym").c_str()), -1);
  EXPECT_EQ(symbols_count(), 0);
}

}  // namespace
