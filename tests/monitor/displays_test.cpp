#include <sys/stat.h>

#include <string>

#include "machine/memory.h"
#include "maria/maria.h"
#include "monitor/monitor_internal.h"
#include "monitor_fixture.h"

namespace {

using k7800_test::file_exists;
using k7800_test::read_file;

using MonitorDisplayTest = MonitorTest;

size_t count_lines(const std::string& text, const std::string& start) {
  size_t count = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, start.size(), start) == 0) ++count;
    const size_t next = text.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return count;
}

std::string last_line(const std::string& text) {
  const size_t end = text.size() - 1;  // the final newline
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

TEST_F(MonitorDisplayTest, ShowMemoryWrapsFromFFFFToZero) {
  for (int i = 0; i < 16; ++i) memory[0xFFF0 + i] = static_cast<uint8_t>(i * 0x11);
  uint16_t next = 0;
  const std::string out = capture_stdout([&] { next = show_memory(0xFFF0); });
  EXPECT_EQ(next, 0x0090);
  const std::string start =
      "fff0: 00 11 22 33 44 55 66 77 \n"
      "fff8: 88 99 aa bb cc dd ee ff \n"
      "0000: ";
  EXPECT_EQ(out.substr(0, start.size()), start);
  EXPECT_EQ(count_lines(out, ""), 20u);
  EXPECT_EQ(last_line(out).substr(0, 6), "0088: ");
}

TEST_F(MonitorDisplayTest, ShowInstructionsPadsLinesTo28AndReturnsTheNextAddress) {
  poke(0xF000, {0xA9, 0x10, 0x8D, 0x00, 0x04, 0xEA});  // then BRKs: the image is zero
  uint16_t next = 0;
  const std::string out = capture_stdout([&] { next = show_instructions(0xF000); });
  EXPECT_EQ(next, 0xF000 + 2 + 3 + 19);
  EXPECT_EQ(out.substr(0, 3 * 29),
            "F000 A9 10      LDA #$10    \n"
            "F002 8D 00 04   STA $0400   \n"
            "F005 EA         NOP         \n");
  EXPECT_EQ(count_lines(out, ""), 21u);
  EXPECT_EQ(last_line(out), "F017 00         BRK         ");
}

TEST_F(MonitorDisplayTest, ShowInstructionsGoesOnAtTheLowAddressesAfterFFFF) {
  poke(0xFFFE, {0xAD, 0x34});  // LDA abs, its last byte at 0x0000
  const std::string out = capture_stdout([] { show_instructions(0xFFFE); });
  EXPECT_EQ(out.substr(0, 5), "FFFE ");
  EXPECT_EQ(out.substr(29, 5), "0001 ");
}

TEST_F(MonitorDisplayTest, CartridgeListingCoversTheCartridgeAreaUpToFFF9) {
  struct Case {
    uint16_t last_start;  // where the final instruction is put
    uint8_t opcode;
    size_t lines;
    const char* last;
  };
  const Case cases[] = {
      // A three-byte instruction at 0xFFF8 would end in the vectors: it is the last.
      {0xFFF8, 0x4C, 0xFFF8 - 0x4000 + 1, "FFF8 4C F9 FA   JMP $FAF9   "},
      // Reaching 0xFFF9 exactly lists the instruction there.
      {0xFFF9, 0x4C, 0xFFF9 - 0x4000 + 1, "FFF9 4C FA FB   JMP $FBFA   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    for (int a = 0x4000; a <= 0xFFFF; ++a) memory[a] = 0xEA;
    for (int a = 0xFFF9; a <= 0xFFFF; ++a) memory[a] = static_cast<uint8_t>(a & 0xFF);
    memory[c.last_start] = c.opcode;
    const std::string screen = capture_stdout(write_cartridge_listing);
    EXPECT_EQ(screen, "");
    const std::string listing = read_file(file("k7800.src"));
    EXPECT_EQ(listing.substr(0, 29), "4000 EA         NOP         \n");
    EXPECT_EQ(count_lines(listing, ""), c.lines);
    EXPECT_EQ(last_line(listing), c.last);
  }
}

TEST_F(MonitorDisplayTest, ShowMariaRegistersShowsWhatMariaKeeps) {
  maria.registers[kMariaBackgrnd] = 0x0F;
  maria.registers[kMariaDpph] = 0x18;
  maria.registers[kMariaDppl] = 0x80;
  maria.registers[kMariaCharbase] = 0xC0;
  maria.registers[kMariaCtrl] = 0x43;
  for (int n = 0; n < 8; ++n) {
    for (int k = 1; k <= 3; ++k) maria.registers[maria_colour_register(n, k)] = static_cast<uint8_t>(n * 16 + k);
  }
  EXPECT_EQ(capture_stdout(show_maria_registers),
            "BACKGRND: 0F  DPPH: 18  DPPL: 80  CHARBASE: C0  CTRL: 43\n"
            "    C1  C2  C3\n"
            "P0: 01 02 03\n"
            "P1: 11 12 13\n"
            "P2: 21 22 23\n"
            "P3: 31 32 33\n"
            "P4: 41 42 43\n"
            "P5: 51 52 53\n"
            "P6: 61 62 63\n"
            "P7: 71 72 73\n");
}

// A write through the address map reaches MARIA's registers.
TEST_F(MonitorDisplayTest, ShowMariaRegistersAfterABackgrndWrite) {
  m6502_bus_write(0x20, 0x0F);
  const std::string out = capture_stdout(show_maria_registers);
  EXPECT_EQ(out.substr(0, 14), "BACKGRND: 0F  ");
}

TEST_F(MonitorDisplayTest, DisplayListsFileHoldsEntriesAndBothHeaderForms) {
  maria.registers[kMariaDpph] = 0x18;
  maria.registers[kMariaDppl] = 0x00;
  uint16_t entry = 0x1800;
  auto add_entry = [&](uint8_t control, uint16_t list) {
    poke(entry, {control, static_cast<uint8_t>(list >> 8), static_cast<uint8_t>(list & 0xFF)});
    entry += 3;
  };
  add_entry(0x8F, 0x1900);  // 16 lines, interrupt
  add_entry(0x00, 0x1910);  // 1 line, empty display list
  add_entry(0x4F, 0x1910);  // 16 lines, holey DMA 2
  for (int i = 0; i < 14; ++i) add_entry(0x0F, 0x1910);
  add_entry(0x0F, 0x1A00);  // never reached: the counter passed 254
  poke(0x1900, {0x00, 0xE0, 0xA0, 0x5E, 0x10,  // five bytes: write mode, indirect
                0x34, 0xA5, 0xB2, 0x40,        // four bytes
                0x11, 0x40, 0x22, 0x00, 0x05,  // five bytes, direct
                0x00, 0x00});                  // end
  poke(0x1A00, {0x00, 0x01, 0x00, 0x00});
  const std::string screen = capture_stdout(write_display_lists);
  EXPECT_EQ(screen, "");
  std::string expected =
      "Lines 0-f:ADDR: 1900  DMA: 0  DLI:80\n"
      " E:    GRADDR:a000  W:2  HPOS:20  PAL: 2  IND:20 MODE:4\n"
      "N:    GRADDR:b234  W:1b  HPOS:80  PAL: 5  IND:0 MODE:0\n"
      "E:    GRADDR:2211  W:20  HPOS:a  PAL: 0  IND:0 MODE:0\n"
      "Lines 10-10:ADDR: 1910  DMA: 0  DLI:0\n"
      " Lines 11-20:ADDR: 1910  DMA: 2  DLI:0\n ";
  char range[64];
  for (unsigned start = 0x21; start <= 0xF1; start += 16) {
    std::snprintf(range, sizeof range, "Lines %x-%x:ADDR: 1910  DMA: 0  DLI:0\n ", start,
                  start + 15);
    expected += range;
  }
  EXPECT_EQ(read_file(file("dll.txt")), expected);
}

TEST_F(MonitorDisplayTest, DisplayListsFileWrapsAndStopsAListWithoutAnEndHeader) {
  // One list whose header crosses 0xFFFF, then lists that never end.
  maria.registers[kMariaDpph] = 0x18;
  maria.registers[kMariaDppl] = 0x00;
  poke(0x1800, {0x00, 0xFF, 0xFE});
  for (int i = 1; i < 16; ++i) poke(static_cast<uint16_t>(0x1800 + 3 * i), {0x0F, 0x40, 0x00});
  for (int a = 0x4000; a < 0xFFF0; ++a) memory[a] = 0x11;
  poke(0xFFFE, {0x78, 0x1F});
  poke(0x0000, {0x56, 0x02, 0x00, 0x00});
  write_display_lists();
  const std::string dump = read_file(file("dll.txt"));
  const std::string first_entry =
      "Lines 0-0:ADDR: fffe  DMA: 0  DLI:0\n"
      " N:    GRADDR:5678  W:1  HPOS:4  PAL: 0  IND:0 MODE:0\n"
      "Lines 1-10:";
  EXPECT_EQ(dump.substr(0, first_entry.size()), first_entry);
  // 128 headers at most per display list; 15 unterminated lists follow.
  EXPECT_EQ(count_lines(dump, "N:    GRADDR:1111  W:f  HPOS:22"), 15u * 128u - 15u);
  EXPECT_EQ(count_lines(dump, " N:    GRADDR:1111  W:f  HPOS:22"), 15u);
}

TEST_F(MonitorDisplayTest, AFileThatCannotBeCreatedIsReportedAndNothingIsWritten) {
  // A directory in the way makes the file impossible to create, even for root.
  ASSERT_EQ(mkdir("k7800.src", 0755), 0);
  ASSERT_EQ(mkdir("dll.txt", 0755), 0);
  bool written = true;
  EXPECT_EQ(capture_stdout([&] { written = write_cartridge_listing(); }),
            "Could not create the file k7800.src: Is a directory\n");
  EXPECT_FALSE(written);
  EXPECT_EQ(capture_stdout([&] { written = write_display_lists(); }),
            "Could not create the file dll.txt: Is a directory\n");
  EXPECT_FALSE(written);
}

}  // namespace
