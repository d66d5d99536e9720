// The program's labels, read from the files dasm writes: the symbol file
// (-s) and the listing (-l), in the forms the assembler prints them.
#include "monitor/symbols.h"

#include <gtest/gtest.h>

#include <string>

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

TEST_F(SymbolsTest, AFileWithoutSymbolsOrNoFileReadsNone) {
  EXPECT_EQ(load("nothing here\n"), -1);
  EXPECT_EQ(symbols_load(dir_.file("absent.sym").c_str()), -1);
  EXPECT_EQ(symbols_count(), 0);
}

}  // namespace
