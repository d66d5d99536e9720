// MARIA: register handlers, the renderer (display lists built in memory, rows
// checked byte by byte), the scanline step, the DMA of each scanline with its
// display-list interrupts and the CPU cycles it takes, and its saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "state/state_io.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xAB;   // what the bitmap holds before a test draws
constexpr uint8_t kBackground = 0x0E;
constexpr uint8_t kBlackBorder = 0x00;
constexpr int kRow = 40;               // the row the renderer tests draw
constexpr uint16_t kIdlePc = 0x8000;
constexpr uint8_t kCtrl160A = 0x40;     // DMA on, read mode 00
constexpr uint8_t kCtrl320 = 0x43;      // DMA on, read mode 11
constexpr uint8_t kCtrl320D = 0x42;     // DMA on, read mode 10

// Colour n of palette p in the tests: all 24 differ from each other and from
// the background and kUntouched.
uint8_t colour(int p, int n) { return static_cast<uint8_t>(0x80 | (p << 2) | n); }

// Captures the lines written to the error log.
class ErrorLog {
 public:
  ErrorLog() { open_error_log(dir_.file("error.log").c_str()); }
  ~ErrorLog() { close_error_log(); }
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Everything logged so far; the log is closed by it.
  std::string text() const {
    close_error_log();
    return k7800_test::read_file(dir_.file("error.log"));
  }

 private:
  k7800_test::TempDir dir_;
};

// A log line logged `times` times in a row, as the log folds it.
std::string repeated(const std::string& line, int times) {
  return line.substr(0, line.size() - 1) + " (repeated " + std::to_string(times) + " times)\n";
}

// A standard 4-byte header; width 1-32 data bytes.
Bytes header4(unsigned data, int pal, int width, int hpos) {
  return {static_cast<uint8_t>(data & 0xFF), static_cast<uint8_t>((pal << 5) | ((32 - width) & 0x1F)),
          static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(hpos)};
}

// An extended 5-byte header; `mode_bits` is 0x40 plus the write-mode (0x80)
// and indirect (0x20) bits.
Bytes header5(unsigned data, uint8_t mode_bits, int pal, int width, int hpos) {
  return {static_cast<uint8_t>(data & 0xFF), mode_bits, static_cast<uint8_t>(data >> 8),
          static_cast<uint8_t>((pal << 5) | ((32 - width) & 0x1F)), static_cast<uint8_t>(hpos)};
}

Bytes display_list(const std::vector<Bytes>& headers) {
  Bytes list;
  for (const Bytes& h : headers) list.insert(list.end(), h.begin(), h.end());
  list.push_back(0);
  list.push_back(0);
  return list;
}

void put(unsigned address, const Bytes& bytes) {
  for (uint8_t b : bytes) memory[address++ & 0xFFFF] = b;
}

Bytes row(int y) { return Bytes(maria_frame[y], maria_frame[y] + kMariaWidth); }

struct Span {
  int from;
  int to;  // inclusive
  uint8_t colour;
};

Bytes background_with(const std::vector<Span>& spans) {
  Bytes expected(kMariaWidth, kBackground);
  for (const Span& s : spans)
    for (int pos = s.from; pos <= s.to; ++pos) expected[pos] = s.colour;
  return expected;
}

class MariaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    std::memset(maria_frame, kUntouched, sizeof maria_frame);
    maria.pal = false;
    for (int p = 0; p < 8; ++p)
      for (int n = 1; n < 4; ++n) maria_write(maria_colour_register(p, n), colour(p, n), nullptr);
    maria_write(kMariaBackgrnd, kBackground, nullptr);
  }
  void TearDown() override {
    close_7800();
    memory = nullptr;
  }

  // Draws row kRow from the display list `list` placed at `dl`.
  Bytes draw(unsigned dl, const Bytes& list, uint8_t ctrl, int offset = 0, int holey = 0) {
    put(dl, list);
    maria.registers[kMariaCtrl] = ctrl;
    maria.dl = static_cast<uint16_t>(dl);
    maria.offset = offset;
    maria.holey = holey;
    maria.scanline = kRow;
    maria_draw_scanline();
    return row(kRow);
  }
};

// ---------------------------------------------------------------- registers

using MariaRegisters = MariaTest;

TEST_F(MariaRegisters, EveryRegisterThroughEveryMirrorIsKeptByMariaAloneNotInTheImage) {
  for (uint32_t mirror : {0x20u, 0x120u, 0x220u, 0x320u}) {
    for (uint32_t r = 0; r < kMariaRegisters; ++r) {
      SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << mirror + r);
      maria_reset();
      const uint8_t data = static_cast<uint8_t>(0x11 + r * 5 + mirror);
      maria_write(mirror + r, data, nullptr);
      for (uint32_t other = 0; other < kMariaRegisters; ++other)
        EXPECT_EQ(maria.registers[other], other == r ? data : 0) << "register " << other;
      EXPECT_EQ(memory[0x20 + r], 0);
      EXPECT_EQ(memory[mirror + r], 0);
    }
  }
}

// Reads of registers that answer none are logged; a CTRL write between them,
// normal play, is not.
TEST_F(MariaRegisters, ReadsOtherThanMstatAnswerTheStoredByteAndAreLogged) {
  ErrorLog log;
  maria_write(0x121, 0x5A, nullptr);
  EXPECT_EQ(maria_read(0x321, nullptr), 0x5A);
  maria_write(0x3C, 0x4B, nullptr);
  EXPECT_EQ(maria_read(0x13C, nullptr), 0x4B);
  maria.registers[0x0D] = 0x77;  // as a state load leaves it; the image's byte does not count
  memory[0x2D] = 0x11;
  EXPECT_EQ(maria_read(0x22D, nullptr), 0x77);
  EXPECT_EQ(log.text(),
            "undefined MARIA read 1\n"
            "undefined MARIA read 1c\n"
            "undefined MARIA read d\n");
}

TEST_F(MariaRegisters, NothingIsLoggedWhileTheLogIsClosed) {
  close_error_log();
  maria_write(0x3C, 0x40, nullptr);
  EXPECT_EQ(maria_read(0x3C, nullptr), 0x40);
  EXPECT_TRUE(maria.dma_armed);
}

TEST_F(MariaRegisters, MstatReportsVerticalBlankOutsideScanlines16To257) {
  const struct {
    int scanline;
    uint8_t mstat;
  } cases[] = {{0, 0x80}, {1, 0x80}, {15, 0x80}, {16, 0x00}, {100, 0x00},
               {257, 0x00}, {258, 0x80}, {262, 0x80}};
  ErrorLog log;
  maria_write(0x28, 0x00, nullptr);  // kept, but MSTAT reads are not of what was written
  EXPECT_EQ(maria.registers[kMariaMstat], 0x00);
  for (const auto& c : cases) {
    maria.scanline = c.scanline;
    for (uint32_t address : {0x28u, 0x128u, 0x228u, 0x328u})
      EXPECT_EQ(maria_read(address, nullptr), c.mstat) << "scanline " << c.scanline;
  }
  EXPECT_EQ(log.text(), "");
}

TEST_F(MariaRegisters, CtrlMovesBetweenTheFourDmaStatesAndIsNotLogged) {
  const struct {
    bool dma_on, armed;
    uint8_t ctrl;
    bool dma_on_after, armed_after;
  } cases[] = {
      {0, 0, 0x40, 0, 1},  // off -> armed
      {0, 0, 0x00, 0, 0},
      {0, 1, 0x40, 0, 1},  // armed twice is armed once
      {0, 1, 0x20, 0, 0},  // armed -> off
      {0, 1, 0x60, 0, 0},
      {1, 0, 0xC3, 1, 1},  // on -> re-armed; other bits do not matter
      {1, 0, 0x60, 0, 0},  // on -> off at once
      {1, 1, 0x00, 0, 0},
      {1, 1, 0x5F, 1, 1},
  };
  for (const auto& c : cases) {
    ErrorLog log;
    maria.dma_on = c.dma_on;
    maria.dma_armed = c.armed;
    maria_write(0x33C, c.ctrl, nullptr);
    const std::string label = "CTRL=" + std::to_string(c.ctrl) + " from on " + std::to_string(c.dma_on) +
                              ", armed " + std::to_string(c.armed);
    EXPECT_EQ(maria.dma_on, c.dma_on_after) << label;
    EXPECT_EQ(maria.dma_armed, c.armed_after) << label;
    EXPECT_EQ(maria.registers[kMariaCtrl], c.ctrl);
    EXPECT_EQ(log.text(), "") << "a CTRL write is normal play: " << label;
  }
}

TEST_F(MariaRegisters, ArmedDmaStartsAtScanline16) {
  maria_write(0x3C, 0x40, nullptr);
  maria_write(0x3C, 0x40, nullptr);
  for (int n = 1; n <= 15; ++n) {
    maria_run_dma(kMariaCpuCyclesBeforeDma);
    maria_end_line();
  }
  EXPECT_FALSE(maria.dma_on);
  maria_run_dma(kMariaCpuCyclesBeforeDma);
  EXPECT_TRUE(maria.dma_on);
  EXPECT_FALSE(maria.dma_armed);
}

TEST_F(MariaRegisters, ResetClearsEverythingButTheTvStandard) {
  maria_write(0x20, 0x44, nullptr);
  maria_write(0x34, 0x12, nullptr);
  maria_write(0x3C, 0x40, nullptr);
  maria.dma_on = true;
  maria.write_mode_1 = true;
  maria.scanline = 99;
  maria.dll = 0x1234;
  maria.dli = true;
  maria.draw_frame = false;
  maria.pal = true;
  maria_reset();
  MariaState expected{};
  expected.pal = true;
  expected.draw_frame = true;
  EXPECT_EQ(maria, expected);
  EXPECT_EQ(row(kRow), Bytes(kMariaWidth, 0));
}

// Needs the real CPU core: the slice ends right after the write to WSYNC.
TEST_F(MariaRegisters, WsyncEndsTheCpuSlice) {
  put(kIdlePc, {0xE6, 0x80,               // INC $80
                0x85, 0x24,               // STA WSYNC
                0xE6, 0x81,               // INC $81
                0x4C, kIdlePc & 0xFF, kIdlePc >> 8});
  put(0xFFFC, {kIdlePc & 0xFF, kIdlePc >> 8});
  memory[0x80] = memory[0x81] = 0;
  m6502_reset();
  m6502_run(kCyclesPerScanline);
  EXPECT_EQ(memory[0x80], 1);
  EXPECT_EQ(memory[0x81], 0);
}

// ---------------------------------------------------------------- renderer

using MariaRenderer = MariaTest;

TEST_F(MariaRenderer, EmptyListFillsTheRowWithTheBackground) {
  EXPECT_EQ(draw(0x2000, display_list({}), kCtrl160A), background_with({}));
  EXPECT_EQ(row(kRow + 1), Bytes(kMariaWidth, kUntouched));
}

// The colours a row shows from position `from` on, written as tokens: "p.c"
// colour c of palette p, "B" the background, "T" transparent (what the object
// underneath shows).
std::vector<Span> spans_of(int from, const std::string& tokens, uint8_t under) {
  std::vector<Span> spans;
  std::istringstream in(tokens);
  int pos = from;
  for (std::string token; in >> token; ++pos) {
    uint8_t c;
    if (token == "T") {
      c = under;
    } else if (token == "B") {
      c = kBackground;
    } else {
      c = colour(token[0] - '0', token[2] - '0');
    }
    spans.push_back({pos, pos, c});
  }
  return spans;
}

TEST_F(MariaRenderer, EachModeTurnsAGraphicsByteIntoItsPixels) {
  // Every byte is drawn at hpos 10 (position 20) over an object of 160A
  // bytes 0xFF in palette 0 (cells of colour 3), which shows colour 3 of
  // palette 0 when read as 160 pixels and colour 2 when read as 320 pixels.
  constexpr uint8_t kKangaroo = 0x04;
  const struct {
    const char* mode;
    uint8_t ctrl;
    uint8_t write_mode_bit;  // 0x80 in the header: write mode 1
    uint8_t d;
    int pal;
    const char* pixels;
  } cases[] = {
      {"160A", kCtrl160A, 0x00, 0x1B, 2, "T T 2.1 2.1 2.2 2.2 2.3 2.3"},
      {"160A kangaroo", kCtrl160A | kKangaroo, 0x00, 0x1B, 2, "B B 2.1 2.1 2.2 2.2 2.3 2.3"},
      // 160B: two pixels; bits 7-6 and 5-4 are colours, 3-2 and 1-0 the low
      // palette bits under the header's palette bit 2.
      {"160B", kCtrl160A, 0x80, 0xE4, 5, "5.3 5.3 4.2 4.2"},
      {"160B colour 0 is transparent whatever the palette bits", kCtrl160A, 0x80, 0x1B, 2, "T T 3.1 3.1"},
      // 320A: each bit a pixel of colour 2; pixels go in pairs, and only a
      // pair of two clear bits is transparent.
      {"320A", kCtrl320, 0x00, 0x3C, 1, "T T 1.2 1.2 1.2 1.2 T T"},
      {"320A half pairs", kCtrl320, 0x00, 0xA0, 3, "3.2 B 3.2 B T T T T"},
      {"320A kangaroo", kCtrl320 | kKangaroo, 0x00, 0x3C, 1, "B B 1.2 1.2 1.2 1.2 B B"},
      // 320C: four pixels of colour 2; bits 3-2 pick the palette of the first
      // two, bits 1-0 of the last two.
      {"320C", kCtrl320, 0x80, 0xC6, 5, "5.2 5.2 T T"},
      {"320C half pairs", kCtrl320, 0x80, 0x9B, 2, "2.2 B B 3.2"},
      // 320D: eight pixels; a set bit is the high bit of the colour, palette
      // bit 1 (even pixels) or 0 (odd pixels) the low bit; palette 0 or 4.
      {"320D palette 0", kCtrl320D, 0x00, 0xA0, 0, "0.2 B 0.2 B T T T T"},
      {"320D palette 7", kCtrl320D, 0x00, 0xA0, 7, "4.3 4.1 4.3 4.1 T T T T"},
      {"320D palette 6", kCtrl320D, 0x00, 0x0F, 6, "T T T T 4.3 4.2 4.3 4.2"},
      {"320D kangaroo", kCtrl320D | kKangaroo, 0x00, 0x0F, 6, "4.1 B 4.1 B 4.3 4.2 4.3 4.2"},
      // 320B: four pixels of two bits, bits 7 and 3 the first, 6 and 2 the
      // second, 5 and 1, 4 and 0; palette 0 or 4; a cell of two pixels is
      // transparent when the high bits of both are clear.
      {"320B", kCtrl320D, 0x80, 0x9B, 0, "0.3 B 0.1 0.3"},
      {"320B palette 5", kCtrl320D, 0x80, 0xC6, 5, "4.2 4.3 T T"},
  };
  put(0x3000, {0xFF, 0xFF});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ErrorLog log;
    memory[0x3010] = c.d;
    const Bytes list = display_list({header5(0x3000, 0x40, 0, 2, 10),
                                     header5(0x3010, 0x40 | c.write_mode_bit, c.pal, 1, 10)});
    const uint8_t under = (c.ctrl & 3) == 0 ? colour(0, 3) : colour(0, 2);
    std::vector<Span> painted = {{20, 35, under}};
    for (const Span& s : spans_of(20, c.pixels, under)) painted.push_back(s);
    EXPECT_EQ(draw(0x2000, list, c.ctrl), background_with(painted));
    EXPECT_EQ(log.text(), "");
  }
}

TEST_F(MariaRenderer, ColourKillLeavesOnlyTheLuminance) {
  put(0x3000, {0x1B});
  maria_write(maria_colour_register(2, 1), 0x35, nullptr);
  maria_write(kMariaBackgrnd, 0x97, nullptr);
  const Bytes drawn = draw(0x2000, display_list({header4(0x3000, 2, 1, 0)}), kCtrl160A | 0x80);
  EXPECT_EQ(Bytes(drawn.begin(), drawn.begin() + 10),
            (Bytes{0x07, 0x07, 0x05, 0x05, 0x0A, 0x0A, 0x0B, 0x0B, 0x07, 0x07}));
}

// Rows are shown with the colours and read mode as they are at each line's
// end, however many lines showed other ones before.
TEST_F(MariaRenderer, ColoursAndReadModeAreTakenAtEveryLineAfterLongRunsOfOthers) {
  put(0x3000, {0xFF});
  const Bytes list = display_list({header4(0x3000, 1, 1, 0)});
  for (int line = 0; line < 20; ++line) draw(0x2000, list, kCtrl160A);
  for (int line = 0; line < 20; ++line) draw(0x2000, list, kCtrl320);
  EXPECT_EQ(draw(0x2000, list, kCtrl160A), background_with({{0, 7, colour(1, 3)}}));
  maria_write(maria_colour_register(1, 3), 0x44, nullptr);
  for (int line = 0; line < 20; ++line)
    ASSERT_EQ(draw(0x2000, list, kCtrl160A), background_with({{0, 7, 0x44}})) << "line " << line;
  // Colour kill alone, then back, after a long run with the same colours.
  static_assert((kBackground & 0x0F) == kBackground);
  EXPECT_EQ(draw(0x2000, list, kCtrl160A | 0x80), background_with({{0, 7, 0x04}}));
  EXPECT_EQ(draw(0x2000, list, kCtrl160A), background_with({{0, 7, 0x44}}));
  maria_write(kMariaBackgrnd, 0x22, nullptr);
  Bytes in_320a(kMariaWidth, 0x22);
  for (int pos = 0; pos < 8; ++pos) in_320a[pos] = colour(1, 2);
  EXPECT_EQ(draw(0x2000, list, kCtrl320), in_320a);
}

// Every colour register a read mode shows reaches the row the line after it
// changes, and changing it back brings back the row shown before, however
// many lines showed either: the 32 cell patterns are on the line, and each
// register is changed in turn.
TEST_F(MariaRenderer, EveryShownColourChangeReachesTheRowAndChangingBackRestoresIt) {
  put(0x3000, {0x1B});  // cells of data 0, 1, 2 and 3
  std::vector<Bytes> headers;
  for (int p = 0; p < kMariaPalettes; ++p) headers.push_back(header4(0x3000, p, 1, 4 * p));
  const Bytes list = display_list(headers);
  constexpr uint8_t kChanged = 0x5C;  // no test colour nor the background, nor its luminance
  const struct {
    const char* mode;
    uint8_t ctrl;
    std::function<bool(int p, int c)> shows;  // colour c of palette p; c 0 is BACKGRND
  } modes[] = {
      {"160A", kCtrl160A, [](int, int) { return true; }},
      {"320A/320C: colour 2 of each palette", kCtrl320, [](int, int c) { return c == 0 || c == 2; }},
      {"320B/320D: palettes 0 and 4", kCtrl320D, [](int p, int c) { return c == 0 || p % 4 == 0; }},
      {"160A, colour kill", static_cast<uint8_t>(kCtrl160A | 0x80), [](int, int) { return true; }},
  };
  for (const auto& m : modes) {
    Bytes before;
    for (int line = 0; line < 6; ++line) before = draw(0x2000, list, m.ctrl);
    const uint8_t seen = (m.ctrl & 0x80) ? kChanged & 0x0F : kChanged;
    for (int r = 0; r < kMariaRegisters; ++r) {
      const int p = r >> 2;
      const int c = r & 3;
      if (r != kMariaBackgrnd && c == 0) continue;
      SCOPED_TRACE(testing::Message() << m.mode << ", register " << r);
      ASSERT_EQ(std::count(before.begin(), before.end(), seen), 0);
      const uint8_t old = maria.registers[r];
      maria_write(r, kChanged, nullptr);
      for (int line = 0; line < 6; ++line) {
        const Bytes changed = draw(0x2000, list, m.ctrl);
        ASSERT_EQ(std::count(changed.begin(), changed.end(), seen) > 0, m.shows(p, c)) << "line " << line;
        if (!m.shows(p, c)) {
          ASSERT_EQ(changed, before) << "line " << line;
        }
      }
      maria_write(r, old, nullptr);
      ASSERT_EQ(draw(0x2000, list, m.ctrl), before);
    }
  }
}

// Lines alternating between colour sets, and more sets in turn than a
// program shows in a frame, each show their own colours on every line.
TEST_F(MariaRenderer, AlternatingAndManyColourSetsShowTheirOwnColoursOnEveryLine) {
  put(0x3000, {0xFF});
  const Bytes list = display_list({header4(0x3000, 1, 1, 0)});
  auto expected = [](uint8_t background, uint8_t object) {
    Bytes row(kMariaWidth, background);
    std::fill(row.begin(), row.begin() + 8, object);
    return row;
  };
  // Two sets, line by line, first by the background, then by the object's
  // colour, then by both.
  for (int line = 0; line < 12; ++line) {
    const uint8_t background = (line & 1) ? 0x22 : kBackground;
    maria_write(kMariaBackgrnd, background, nullptr);
    ASSERT_EQ(draw(0x2000, list, kCtrl160A), expected(background, colour(1, 3))) << "line " << line;
  }
  for (int line = 0; line < 12; ++line) {
    const uint8_t object = (line & 1) ? 0x33 : colour(1, 3);
    maria_write(maria_colour_register(1, 3), object, nullptr);
    ASSERT_EQ(draw(0x2000, list, kCtrl160A), expected(0x22, object)) << "line " << line;
  }
  for (int line = 0; line < 12; ++line) {
    maria_write(kMariaBackgrnd, (line & 1) ? 0x44 : 0x22, nullptr);
    maria_write(maria_colour_register(1, 3), (line & 1) ? 0x33 : 0x55, nullptr);
    ASSERT_EQ(draw(0x2000, list, kCtrl160A), (line & 1) ? expected(0x44, 0x33) : expected(0x22, 0x55))
        << "line " << line;
  }
  // Forty sets in turn, twice, each for a few lines.
  maria_write(maria_colour_register(1, 3), 0x55, nullptr);
  for (int round = 0; round < 2; ++round) {
    for (int set = 0; set < 40; ++set) {
      const auto background = static_cast<uint8_t>(set);
      maria_write(kMariaBackgrnd, background, nullptr);
      for (int line = 0; line < 5; ++line)
        ASSERT_EQ(draw(0x2000, list, kCtrl160A), expected(background, 0x55))
            << "round " << round << ", set " << set << ", line " << line;
    }
  }
}

// Where an object's bytes lie decides only how they are fetched: graphics
// and character numbers split across a 4 KB page boundary or wrapping past
// 0xFFFF draw what the same bytes draw in one run, over other objects, in
// every write mode, with and without kangaroo mode.
TEST_F(MariaRenderer, ObjectsDrawTheSameWhereverTheirBytesLie) {
  const Bytes graphics = {0x1B, 0x00, 0xE4, 0x40, 0x00, 0x03, 0xFF, 0x3C, 0x81, 0x00, 0x66};
  const int width = static_cast<int>(graphics.size());
  maria.registers[kMariaCharbase] = 0x70;
  for (int c = 0; c < 256; ++c) memory[0x7000 + c] = static_cast<uint8_t>(c * 29);
  const struct {
    unsigned run;    // the bytes in one run
    unsigned split;  // the same bytes across 0x4FFF/0x5000 or 0xFFFF/0x0000
  } places[] = {{0x5100, 0x4FFA}, {0x6100, 0xFFFA}};
  for (uint8_t ctrl : {kCtrl160A, kCtrl320, kCtrl320D, static_cast<uint8_t>(kCtrl160A | 0x04),
                       static_cast<uint8_t>(kCtrl320 | 0x04)}) {
    for (uint8_t mode_bits : {0x40, 0xC0, 0x60, 0xE0}) {
      for (const auto& place : places) {
        SCOPED_TRACE(testing::Message() << "CTRL " << int{ctrl} << ", mode bits " << int{mode_bits}
                                        << ", split at " << place.split);
        Bytes rows[2];
        int n = 0;
        for (unsigned at : {place.run, place.split}) {
          put(at, graphics);
          put(0x3000, Bytes(32, 0x96));
          maria.write_mode_1 = false;
          rows[n++] = draw(0x2000, display_list({header4(0x3000, 1, 31, 10), header5(at, mode_bits, 5, width, 30)}),
                           ctrl);
        }
        EXPECT_EQ(rows[0], rows[1]);
      }
    }
  }
}

struct RenderCase {
  const char* name;
  uint8_t ctrl;
  std::vector<Bytes> headers;
  unsigned graphics_at;
  Bytes graphics;
  std::vector<Span> painted;
};

TEST_F(MariaRenderer, ObjectsArePlacedByHeaderAndWrapAtCell255) {
  const RenderCase cases[] = {
      {"byte 1 = 0x20 is palette 1, 32 bytes wide",
       kCtrl160A,
       {header4(0x3000, 1, 32, 0)},
       0x3000,
       Bytes(32, 0xFF),
       {{0, 255, colour(1, 3)}}},
      {"an extended header's write mode carries to the 4-byte header after it",
       kCtrl320,
       {header5(0x3000, 0xC0, 5, 1, 0), header4(0x3000, 5, 1, 10)},
       0x3000,
       {0xC6},
       {{0, 1, colour(5, 2)}, {20, 21, colour(5, 2)}}},
      {"an object reaching past position 319 is clipped",
       kCtrl160A,
       {header4(0x3000, 1, 2, 156)},
       0x3000,
       {0xFF, 0xFF},
       {{312, 319, colour(1, 3)}}},
      {"160A byte at hpos 255: its first pixel is unseen, the rest start at 0",
       kCtrl160A,
       {header4(0x3000, 1, 1, 255)},
       0x3000,
       {0xFF},
       {{0, 5, colour(1, 3)}}},
      {"320A byte at hpos 255",
       kCtrl320,
       {header4(0x3000, 1, 1, 255)},
       0x3000,
       {0x3F},
       {{0, 5, colour(1, 2)}}},
      {"160B byte at hpos 255",
       kCtrl160A,
       {header5(0x3000, 0xC0, 1, 1, 255)},
       0x3000,
       {0x33},
       {{0, 1, colour(3, 3)}}},
      {"160B byte at hpos 254 fills cells 254 and 255 and nothing after them",
       kCtrl160A,
       {header5(0x3000, 0xC0, 1, 1, 254)},
       0x3000,
       {0xFF},
       {}},
      {"160A object ending at cell 255",
       kCtrl160A,
       {header4(0x3000, 1, 8, 224)},
       0x3000,
       Bytes(8, 0xFF),
       {}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    maria.write_mode_1 = false;
    put(c.graphics_at, c.graphics);
    EXPECT_EQ(draw(0x2000, display_list(c.headers), c.ctrl), background_with(c.painted));
  }
}

// The lines of a zone take its list as it is when each line's DMA reads it:
// the program may rewrite it, or switch what MARIA sees there, in between.
// Graphics in the console's RAM are read header by header; in the
// cartridge's space the list is taken whole from its decoded form while its
// bytes stay as they were.
TEST_F(MariaRenderer, ListRewrittenOrSwitchedBetweenLinesIsDrawnAsItIsThen) {
  for (const unsigned graphics : {0x3000u, 0xC000u}) {
    SCOPED_TRACE(testing::Message() << "graphics at " << std::hex << graphics);
    put(0x2000, Bytes(16, 0));
    put(graphics, {0xFF});
    EXPECT_EQ(draw(0x2000, display_list({header4(graphics, 1, 1, 0)}), kCtrl160A),
              background_with({{0, 7, colour(1, 3)}}));
    const struct {
      const char* name;
      unsigned at;
      Bytes bytes;
      std::vector<Span> painted;
    } rewrites[] = {
        {"hpos", 0x2003, {8}, {{16, 23, colour(1, 3)}}},
        {"palette", 0x2001, {(2 << 5) | 31}, {{16, 23, colour(2, 3)}}},
        {"a second header where the end was", 0x2004, display_list({header4(graphics, 3, 1, 40)}),
         {{16, 23, colour(2, 3)}, {80, 87, colour(3, 3)}}},
        {"an extended header in place of both", 0x2000, display_list({header5(graphics, 0x40, 4, 1, 60)}),
         {{120, 127, colour(4, 3)}}},
        {"the list ended at once", 0x2001, {0x00}, {}},
    };
    for (const auto& r : rewrites) {
      SCOPED_TRACE(r.name);
      put(r.at, r.bytes);
      maria_draw_scanline();
      EXPECT_EQ(row(kRow), background_with(r.painted));
    }
    // A bank switch changes what MARIA reads at the list's address.
    uint8_t other_bank[0x1000] = {};
    const Bytes switched = display_list({header4(graphics, 5, 1, 20)});
    std::copy(switched.begin(), switched.end(), other_bank);
    uint8_t* const page = cart_slot.maria_page[2];
    cart_slot.maria_page[2] = other_bank;
    maria_draw_scanline();
    EXPECT_EQ(row(kRow), background_with({{40, 47, colour(5, 3)}}));
    cart_slot.maria_page[2] = page;
    maria_draw_scanline();
    EXPECT_EQ(row(kRow), background_with({}));
  }
}

TEST_F(MariaRenderer, ObjectAtHpos200WrapsAfter56Cells) {
  put(0x3000, Bytes(32, 0x1B));  // pixel k has value k % 4
  std::vector<Span> painted;
  for (int k = 56; k < 128; ++k) {
    const int pos = 2 * (k - 56);
    if (k % 4) painted.push_back({pos, pos + 1, colour(4, k % 4)});
  }
  EXPECT_EQ(draw(0x2000, display_list({header4(0x3000, 4, 32, 200)}), kCtrl160A),
            background_with(painted));
}

TEST_F(MariaRenderer, WriteModeLastsAcrossScanlinesUntilAnotherExtendedHeader) {
  put(0x3000, {0xC6});
  draw(0x2000, display_list({header5(0x3000, 0xC0, 5, 1, 0)}), kCtrl320);
  EXPECT_TRUE(maria.write_mode_1);
  EXPECT_EQ(draw(0x2100, display_list({header4(0x3000, 5, 1, 0)}), kCtrl320),
            background_with({{0, 1, colour(5, 2)}}));
  EXPECT_EQ(draw(0x2200, display_list({header5(0x3000, 0x40, 5, 1, 0)}), kCtrl320),
            background_with({{0, 1, colour(5, 2)}, {4, 4, kBackground}, {5, 6, colour(5, 2)}}));
  EXPECT_FALSE(maria.write_mode_1);
}

TEST_F(MariaRenderer, ReadMode01IsLoggedForEveryHeaderAndDrawsNothing) {
  ErrorLog log;
  put(0x3000, {0xFF});
  const Bytes list = display_list({header5(0x3000, 0xC0, 1, 1, 0), header4(0x3000, 1, 1, 8),
                                   header5(0x3000, 0x40, 1, 1, 16)});
  EXPECT_EQ(draw(0x2000, list, 0x41), background_with({}));
  EXPECT_EQ(log.text(), repeated("Undefined mode: 5\n", 2) + "Undefined mode: 1\n");
}

TEST_F(MariaRenderer, HoleyDmaReadsZeroAndMovesOn) {
  const struct {
    const char* name;
    int holey;
    unsigned data;
    int offset;
    int width;
    std::vector<Span> painted;
  } cases[] = {
      {"mode 2: 0xFFFF is a hole, 0x0000 is drawn after it", 2, 0xFFFF, 0, 2, {{8, 15, colour(1, 2)}}},
      {"mode 2 skips 0xF234", 2, 0xF234, 0, 1, {}},
      {"mode 2 counts the line offset", 2, 0x8F00, 1, 1, {}},
      {"mode 1 draws 0x87FF, skips 0x8800", 1, 0x87FF, 0, 2, {{0, 7, colour(1, 1)}}},
      {"mode 1 draws 0x9000", 1, 0x9000, 0, 1, {{0, 7, colour(1, 1)}}},
      {"mode 2 draws 0x8800", 2, 0x8800, 0, 1, {{0, 7, colour(1, 1)}}},
      {"mode 3 never skips", 3, 0xF800, 0, 1, {{0, 7, colour(1, 1)}}},
      {"mode 0 never skips", 0, 0xF800, 0, 1, {{0, 7, colour(1, 1)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned a : {0x87FFu, 0x8800u, 0x8F00u, 0x9000u, 0xF234u, 0xF800u, 0xFFFFu}) memory[a] = 0x55;
    memory[0x0000] = 0xAA;
    const Bytes list = display_list({header4(c.data, 1, c.width, 0)});
    EXPECT_EQ(draw(0x2000, list, kCtrl160A, c.offset, c.holey), background_with(c.painted));
  }
  // In kangaroo mode the zero of a hole is written like any zero.
  put(0x3000, {0xFF});
  const Bytes list = display_list({header4(0x3000, 2, 1, 0), header4(0xF234, 1, 1, 0)});
  EXPECT_EQ(draw(0x2000, list, kCtrl160A | 0x04, 0, 2), background_with({}));
}

TEST_F(MariaRenderer, TwoByteCharactersInEveryMode) {
  maria.registers[kMariaCharbase] = 0x50;
  put(0x3000, {0x10, 0x20, 0xFF});  // characters; line offset 1 adds 0x100
  put(0x5110, {0xFF, 0x55});
  put(0x5120, {0xAA, 0x00});
  put(0x51FF, {0xC0, 0x03});
  const Bytes list = display_list({header5(0x3000, 0x60, 1, 3, 4)});
  EXPECT_EQ(draw(0x2000, list, 0x50, 1),
            background_with({{8, 15, colour(1, 3)},
                             {16, 23, colour(1, 1)},
                             {24, 31, colour(1, 2)},
                             {40, 41, colour(1, 3)},
                             {54, 55, colour(1, 3)}}));
  // A direct object fetches one byte per data byte whatever CTRL bit 4 says.
  EXPECT_EQ(draw(0x2100, display_list({header4(0x5110, 2, 2, 100)}), 0x50),
            background_with({{200, 207, colour(2, 3)}, {208, 215, colour(2, 1)}}));
  // Without CTRL bit 4 a character is one byte.
  EXPECT_EQ(draw(0x2000, list, 0x40, 1),
            background_with({{8, 15, colour(1, 3)}, {16, 23, colour(1, 2)}, {24, 25, colour(1, 3)}}));
  // In 320A and in 160B the two bytes of a character come one after the other too.
  std::vector<Span> in_320a = {{8, 15, colour(1, 2)}, {40, 41, colour(1, 2)}, {54, 55, colour(1, 2)}};
  for (const Span& s : spans_of(16, "B 1.2 B 1.2 B 1.2 B 1.2 1.2 B 1.2 B 1.2 B 1.2 B", kBackground))
    in_320a.push_back(s);
  EXPECT_EQ(draw(0x2000, list, 0x53, 1), background_with(in_320a));
  EXPECT_EQ(draw(0x2200, display_list({header5(0x3000, 0xE0, 0, 1, 0)}), 0x50, 1),
            background_with({{0, 1, colour(3, 3)}, {2, 3, colour(3, 3)},
                             {4, 5, colour(1, 1)}, {6, 7, colour(1, 1)}}));
}

TEST_F(MariaRenderer, AddressesWrapAt16Bits) {
  const struct {
    const char* name;
    Bytes list;
    int offset;
    uint8_t charbase;
  } cases[] = {
      {"direct data across 0xFFFF", display_list({header4(0xFFFE, 1, 4, 0)}), 0, 0},
      {"direct data plus line offset", display_list({header4(0xF2FE, 1, 4, 0)}), 13, 0},
      {"character numbers across 0xFFFF", display_list({header5(0xFFFE, 0x60, 1, 4, 0)}), 0, 0x40},
  };
  put(0xFFFE, {0xFF, 0x55, 0xAA, 0xC3});
  for (uint8_t character : {0xFF, 0x55, 0xAA, 0xC3}) memory[0x4000 | character] = character;
  const Bytes expected = background_with({{0, 7, colour(1, 3)}, {8, 15, colour(1, 1)},
                                          {16, 23, colour(1, 2)}, {24, 25, colour(1, 3)},
                                          {30, 31, colour(1, 3)}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    maria.registers[kMariaCharbase] = c.charbase;
    EXPECT_EQ(draw(0x2000, c.list, kCtrl160A, c.offset), expected);
  }
}

TEST_F(MariaRenderer, DisplayListWrapsFrom0xFFFFTo0x0000) {
  put(0x3000, {0xFF});
  const Bytes list = display_list({header4(0x3000, 1, 1, 0), header4(0x3000, 2, 1, 8)});
  EXPECT_EQ(draw(0xFFFA, list, kCtrl160A),
            background_with({{0, 7, colour(1, 3)}, {16, 23, colour(2, 3)}}));
}

// The line's DMA time ends the list: 4-byte headers of one byte, all read
// from RAM at 10 cycles each, 39 of them after the 12 of the start-up.
TEST_F(MariaRenderer, ListWithoutEndHeaderEndsWhenTheLinesDmaTimeDoes) {
  ErrorLog log;
  put(0x0000, Bytes(0x10000 - 0x100, 0x1F));  // 4-byte headers forever, 1 byte each
  put(0xFF00, Bytes(0x100, 0x1F));
  EXPECT_EQ(draw(0x2000, {}, kCtrl160A), background_with({{64, 65, colour(0, 1)}, {66, 69, colour(0, 3)}}));
  // In an undefined mode every header read is logged.
  draw(0x2000, {}, 0x41);
  EXPECT_EQ(log.text(), "Undefined mode: 1 (repeated 39 times)\n");
}

// ---------------------------------------------------------------- sequencing

class MariaSequencing : public MariaTest {
 protected:
  void SetUp() override {
    MariaTest::SetUp();
    // Each display list draws graphics that differ from line offset to line
    // offset, so a row shows which list and which offset drew it.
    for (int page = 0; page < 16; ++page)
      for (int i = 0; i < 16; ++i) memory[0x5000 + page * 256 + i] = static_cast<uint8_t>((page * 16 + i) * 37);
    for (int n = 0; n < 4; ++n)
      put(0x2000 + n * 0x100, display_list({header4(0x5000, n + 1, 16, n * 20)}));
  }

  static void set_dll(unsigned address) {
    maria_write(0x2C, static_cast<uint8_t>(address >> 8), nullptr);
    maria_write(0x30, static_cast<uint8_t>(address & 0xFF), nullptr);
  }

  // Runs one frame as the frame loop does; `slice` stands for the CPU's
  // time before the DMA of the line that step n ends, `after_dma` for its
  // time after; `dma_start`, when given, says how many CPU cycles into the
  // line that DMA starts. Returns the scanlines whose DMA raised the
  // display-list interrupt; `halts` gets the CPU cycles each line's DMA took.
  static std::vector<int> run_frame(const std::function<void(int)>& slice = {},
                                    std::vector<int>* halts = nullptr,
                                    const std::function<void(int)>& after_dma = {},
                                    const std::function<int(int)>& dma_start = {}) {
    std::vector<int> nmis;
    if (halts != nullptr) halts->assign(maria_scanlines_per_frame() + 1, 0);
    for (int n = 1; n <= maria_scanlines_per_frame(); ++n) {
      if (slice) slice(n);
      const MariaLineDma dma = maria_run_dma(dma_start ? dma_start(n) : kMariaCpuCyclesBeforeDma);
      if (dma.dli) nmis.push_back(n);
      if (halts != nullptr) (*halts)[n] = dma.cpu_cycles;
      if (after_dma) after_dma(n);
      maria_end_line();
      EXPECT_EQ(maria.scanline, n);
    }
    maria.scanline = 0;
    return nmis;
  }

  // What the renderer draws from list `dl` at line offset `offset`, drawn
  // into row 0, which no test looks at once its frame is run.
  static Bytes drawn_from(unsigned dl, int offset) {
    maria.dl = static_cast<uint16_t>(dl);
    maria.offset = offset;
    maria.holey = 0;
    maria.scanline = 0;
    maria_draw_scanline();
    return row(0);
  }

  static void expect_rows(int from, int to, uint8_t colour) {
    for (int y = from; y <= to; ++y) EXPECT_EQ(row(y), Bytes(kMariaWidth, colour)) << "row " << y;
  }
};

TEST_F(MariaSequencing, TwoEntryDllDrawsItsZonesAndInterruptsBeforeTheSecond) {
  put(0x1800, {0x0F, 0x20, 0x00, 0x80, 0x21, 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  const std::vector<int> nmis = run_frame();
  EXPECT_EQ(nmis, std::vector<int>{31});
  expect_rows(0, 15, kBlackBorder);
  for (int n = 16; n <= 31; ++n) EXPECT_EQ(row(n), drawn_from(0x2000, 31 - n)) << "row " << n;
  EXPECT_EQ(row(32), drawn_from(0x2100, 0));
  EXPECT_NE(row(31), row(30));
  EXPECT_NE(row(32), row(31));
  expect_rows(260, 261, kBlackBorder);
}

TEST_F(MariaSequencing, OneLineZonesTakeTheNextEntryEveryScanlineToTheEndOfTheFrame) {
  // Entry i: OFFSET 0, list i % 4, DLI flag on every third entry.
  for (int i = 0; i < 248; ++i)
    put(0x1800 + 3 * i, {static_cast<uint8_t>(i % 3 == 0 ? 0x80 : 0x00),
                         static_cast<uint8_t>(0x20 + i % 4), 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  std::vector<int> expected_nmis = {16};  // entry 0, fetched as line 16's DMA starts
  for (int n = 17; n <= 262; ++n)
    if ((n - 15) % 3 == 0) expected_nmis.push_back(n);  // line n's DMA fetches entry n - 15
  EXPECT_EQ(run_frame(), expected_nmis);
  for (int n = 16; n <= 259; ++n) EXPECT_EQ(row(n), drawn_from(0x2000 + (n - 16) % 4 * 0x100, 0)) << n;
  expect_rows(260, 261, kBlackBorder);
  EXPECT_EQ(maria.dll, 0x1800 + 3 * 247);
}

// Zones that show one list may have lines built from the very same bytes;
// whatever changes between them reaches the picture all the same. Each
// frame is drawn twice, with every one-line zone showing the list at
// 0x2000, then with zones taking turns between two copies of it, while the
// hook changes one thing on some lines: both frames must be the same.
class MariaZonesOfOneList : public MariaSequencing {
 protected:
  using Change = std::function<void(int, const std::vector<unsigned>&)>;

  struct Frames {
    std::vector<Bytes> rows[2];  // rows 16-259, with one copy, then two
    std::vector<int> halts[2];
  };

  // `reset` sets memory and registers up before each frame; `change(n,
  // lists)` runs before line n's DMA, which starts `dma_start(n)` CPU
  // cycles into the line when that is given.
  static Frames frames_of(const Bytes& list, const std::function<void()>& reset, const Change& change,
                          const std::function<int(int)>& dma_start = {}) {
    Frames frames;
    for (int copies = 1; copies <= 2; ++copies) {
      std::vector<unsigned> lists;
      for (int k = 0; k < copies; ++k) lists.push_back(0x2000 + k * 0x100);
      for (unsigned at : lists) put(at, list);
      for (int i = 0; i < 248; ++i) put(0x1800 + 3 * i, {0x00, static_cast<uint8_t>(lists[i % copies] >> 8), 0x00});
      reset();
      set_dll(0x1800);
      maria_write(0x3C, kCtrl160A, nullptr);
      maria.scanline = 0;
      run_frame([&](int n) { change(n, lists); }, &frames.halts[copies - 1], {}, dma_start);
      for (int y = 16; y <= 259; ++y) frames.rows[copies - 1].push_back(row(y));
    }
    return frames;
  }
};

TEST_F(MariaZonesOfOneList, DrawWhatEachLineReads) {
  for (int c = 0; c < 256; ++c) {
    memory[0x6000 + c] = static_cast<uint8_t>(c * 11 + 1);
    memory[0x6100 + c] = static_cast<uint8_t>(c * 7 + 3);
    memory[0x6200 + c] = static_cast<uint8_t>(c * 5 + 2);
  }
  // Wide characters read one byte past the row, here 0 like the spare
  // bytes a line kept from a row of narrow ones.
  memory[0x6100] = 0;
  put(0x5800, {1, 2, 3, 4});  // character numbers
  // The second object reads a part of the first's graphics, the third runs
  // on past them.
  const Bytes list = display_list({header4(0x5000, 1, 8, 10), header4(0x5002, 2, 4, 130), header4(0x5004, 3, 8, 96),
                                   header5(0x5800, 0x60, 2, 4, 60)});
  const auto reset = [] {
    memory[0x5003] = 0x12;
    memory[0x5009] = 0x00;
    memory[0x5802] = 3;
    memory[0x6001] = 12;
    maria.registers[kMariaCharbase] = 0x60;
    maria.write_mode_1 = false;
  };
  const auto change = [](int n, const std::vector<unsigned>& lists) {
    switch (n) {
      case 40: memory[0x5003] ^= 0xFF; break;                         // a graphics byte
      case 45: memory[0x5009] ^= 0xFF; break;                         // one only the third object reads
      case 50: memory[0x5802] = 9; break;                             // a character number
      case 60: memory[0x6000 + 1] ^= 0x5A; break;                     // a character's graphics
      case 70: maria.registers[kMariaCtrl] = kCtrl160A | 0x10; break; // wide characters
      case 80:
        maria.registers[kMariaCtrl] = kCtrl160A;
        maria.registers[kMariaCharbase] = 0x61;
        break;
      case 90: maria.write_mode_1 = true; break;  // as an earlier line's extended header would leave it
      case 100:
        for (unsigned at : lists) memory[at + 1] = (3 << 5) | (32 - 8);  // the first header's palette
        break;
      default: break;
    }
  };
  const Frames frames = frames_of(list, reset, change);
  EXPECT_EQ(frames.halts[0], frames.halts[1]);
  EXPECT_EQ(frames.rows[0], frames.rows[1]);
  // Each change showed: the rows before and after it differ.
  for (int n : {40, 45, 50, 60, 70, 80, 90, 100})
    EXPECT_NE(frames.rows[0][n - 17], frames.rows[0][n - 16]) << "row " << n;
}

// Time runs out in the second object, after as many of its bytes as the
// line's DMA start leaves time for: 7 or 12 on alternate lines, 9 on every
// seventh.
TEST_F(MariaZonesOfOneList, DrawWhatEachLineReadsOfTheObjectTimeRunsOutIn) {
  const auto reset = [] {
    for (int i = 0; i < 32; ++i) memory[0x5100 + i] = static_cast<uint8_t>(i * 53 + 7);
    memory[0x5002] = 0x4A;
  };
  const auto change = [](int n, const std::vector<unsigned>&) {
    if (n == 41) memory[0x5100 + 10] ^= 0xFF;  // read only by lines that read 12
    if (n == 60) memory[0x5100 + 3] ^= 0xFF;   // read by every line
    if (n == 80) memory[0x5002] ^= 0xFF;       // the first object's
  };
  const auto dma_start = [](int n) { return n % 7 == 0 ? 88 : n % 2 != 0 ? 86 : 90; };
  const Frames frames =
      frames_of(display_list({header4(0x5000, 1, 8, 0), header4(0x5100, 2, 32, 40)}), reset, change, dma_start);
  EXPECT_EQ(frames.halts[0], frames.halts[1]);
  EXPECT_EQ(frames.rows[0], frames.rows[1]);
  // Each change showed: the line two before, which read as much, differs.
  for (int n : {41, 60, 80}) EXPECT_NE(frames.rows[0][n - 18], frames.rows[0][n - 16]) << "row " << n;
}

TEST_F(MariaSequencing, FirstEntryInterruptDependsOnItsOffset) {
  const struct {
    uint8_t first, second;
    std::vector<int> nmis;
  } cases[] = {
      {0x83, 0x00, {16}},  // fetched as the DMA of scanline 16 starts
      {0x80, 0x00, {16}},  // OFFSET 0: the same DMA fetches the second entry too
      {0x80, 0x80, {16}},
      {0x00, 0x80, {16}},
      {0x03, 0x80, {19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " " << int(c.second));
    put(0x1800, {c.first, 0x20, 0x00, c.second, 0x21, 0x00});
    set_dll(0x1800);
    maria_write(0x3C, kCtrl160A, nullptr);
    EXPECT_EQ(run_frame(), c.nmis);
  }
}

TEST_F(MariaSequencing, DmaSwitchedOffMidFrameStopsDrawingAndInterruptsUntilTheNextFrame) {
  for (int i = 0; i < 248; ++i) put(0x1800 + 3 * i, {0x80, 0x20, 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  const std::vector<int> nmis = run_frame([](int n) {
    if (n == 100) maria_write(0x3C, 0x00, nullptr);
    if (n == 150) maria_write(0x3C, kCtrl160A, nullptr);
  });
  std::vector<int> expected;
  for (int n = 16; n <= 99; ++n) expected.push_back(n);
  EXPECT_EQ(nmis, expected);
  EXPECT_EQ(row(99), drawn_from(0x2000, 0));
  expect_rows(100, 259, kBackground);
  expect_rows(260, 261, kBlackBorder);
  EXPECT_FALSE(maria.dma_on);
  EXPECT_TRUE(maria.dma_armed);

  run_frame([](int n) {
    if (n == 17) {
      EXPECT_TRUE(maria.dma_on);
    }
  });
  EXPECT_EQ(row(200), drawn_from(0x2000, 0));
}

TEST_F(MariaSequencing, BorderAndDmaOffRowsFollowCtrlAndBackground) {
  const struct {
    uint8_t ctrl;
    uint8_t border, window;
  } cases[] = {
      {0x60, kBlackBorder, kBackground},         // DMA off, black border
      {0x68, kBackground, kBackground},          // DMA off, background border
      {0xE8, kBackground & 0x0F, kBackground & 0x0F},  // colour kill
  };
  maria_write(kMariaBackgrnd, 0x5E, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.ctrl));
    maria_write(0x3C, c.ctrl, nullptr);
    run_frame([](int n) { maria_write(0x20, n == 100 ? 0x5E : kBackground, nullptr); });
    expect_rows(0, 15, c.border);
    expect_rows(16, 99, c.window);
    expect_rows(100, 100, c.ctrl & 0x80 ? 0x0E : 0x5E);
    expect_rows(101, 259, c.window);
    expect_rows(260, 261, c.border);
  }
}

TEST_F(MariaSequencing, PalFramesAre313ScanlinesWithAWindow50LinesLonger) {
  maria.pal = true;
  for (int i = 0; i < 300; ++i) put(0x1800 + 3 * i, {0x00, static_cast<uint8_t>(0x20 + i % 4), 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  std::vector<uint8_t> mstat(maria_scanlines_per_frame() + 1);
  run_frame([&mstat](int n) { mstat[n] = maria_read(0x28, nullptr); });
  EXPECT_EQ(mstat[17], 0x00);   // after the step of scanline 16
  EXPECT_EQ(mstat[308], 0x00);  // after 307
  EXPECT_EQ(mstat[309], 0x80);
  EXPECT_EQ(mstat[313], 0x80);
  for (int n = 16; n <= 309; ++n) EXPECT_EQ(row(n), drawn_from(0x2000 + (n - 16) % 4 * 0x100, 0)) << n;
  expect_rows(310, 312, kBlackBorder);
  EXPECT_EQ(maria_window_first_row(32), 57);
  maria.pal = false;
  EXPECT_EQ(maria_window_first_row(32), 32);
}

TEST_F(MariaSequencing, DllAddressIsTakenAtScanline16) {
  put(0x1800, {0x0F, 0x20, 0x00, 0x0F, 0x20, 0x00});
  put(0x1900, {0x0F, 0x21, 0x00, 0x0F, 0x21, 0x00});
  const struct {
    const char* name;
    int write_before_step;
    unsigned row16_this_frame;
  } cases[] = {{"written before the step of scanline 16", 16, 0x2100},
               {"written after the step of scanline 16", 17, 0x2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_dll(0x1800);
    maria_write(0x3C, kCtrl160A, nullptr);
    run_frame([&c](int n) {
      if (n == c.write_before_step) set_dll(0x1900);
    });
    const Bytes row16 = row(16);
    const Bytes row17 = row(17);
    EXPECT_EQ(row16, drawn_from(c.row16_this_frame, 15));
    EXPECT_EQ(row17, drawn_from(c.row16_this_frame, 14));
    run_frame();
    EXPECT_EQ(row(16), drawn_from(0x2100, 15));
  }
}

TEST_F(MariaSequencing, FrameSkipDrawsNothingButInterruptsAlike) {
  for (int i = 0; i < 248; ++i)
    put(0x1800 + 3 * i, {static_cast<uint8_t>(i % 5 == 0 ? 0x81 : 0x01), 0x20, 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  maria.draw_frame = false;
  const std::vector<int> skipped = run_frame();
  expect_rows(0, kMariaHeight - 1, kUntouched);
  maria.draw_frame = true;
  const std::vector<int> drawn = run_frame();
  EXPECT_EQ(skipped, drawn);
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(row(16), drawn_from(0x2000, 1));
}

// ---------------------------------------------------------------- DMA time

using MariaDma = MariaSequencing;

// MARIA cycles: 12 to start, 23 to shut down, and each byte read by where
// it is: 2 in the console's RAM (0x1800-0x3FFF, 0x0040-0x00FF and
// 0x0140-0x01FF), 3 on the cartridge port. An indirect byte reads its
// character number and one graphics byte, or two with wide characters.
TEST_F(MariaDma, ListCostsCountEachByteByWhereItIsRead) {
  const struct {
    const char* name;
    unsigned at;  // where the list is
    Bytes list;
    bool wide_chars;
    int cycles;
  } cases[] = {
      {"empty list", 0x2400, display_list({}), false, 35},
      {"4-byte header, 4 bytes", 0x2400, display_list({header4(0x5000, 0, 4, 0)}), false, 35 + 8 + 12},
      {"five of them", 0x2400, display_list(std::vector<Bytes>(5, header4(0x5000, 0, 4, 0))), false, 135},
      {"5-byte header, 32 bytes", 0x2400, display_list({header5(0x5000, 0x40, 0, 32, 0)}), false, 141},
      {"wide characters do not widen direct objects", 0x2400,
       display_list({header5(0x5000, 0x40, 0, 32, 0)}), true, 141},
      {"indirect, 8 characters", 0x2400, display_list({header5(0x5000, 0x60, 0, 8, 0)}), false,
       35 + 10 + 48},
      {"indirect, 8 wide characters", 0x2400, display_list({header5(0x5000, 0x60, 0, 8, 0)}), true,
       35 + 10 + 72},
      {"write mode 1 costs the same", 0x2400, display_list({header5(0x5000, 0xC0, 0, 8, 0)}), false,
       35 + 10 + 24},
      {"graphics in RAM", 0x2400, display_list({header4(0x2800, 0, 4, 0)}), false, 35 + 8 + 8},
      {"graphics in page zero's RAM", 0x2400, display_list({header4(0x0080, 0, 4, 0)}), false, 35 + 8 + 8},
      {"graphics on the TIA's page", 0x2400, display_list({header4(0x0000, 0, 4, 0)}), false,
       35 + 8 + 12},
      {"graphics in the RIOT's RAM", 0x2400, display_list({header4(0x0480, 0, 4, 0)}), false,
       35 + 8 + 12},
      {"the list in the cartridge", 0x6000, display_list({header4(0x5000, 0, 4, 0)}), false, 35 + 12 + 12},
      {"character numbers in RAM", 0x2400, display_list({header5(0x2800, 0x60, 0, 8, 0)}), false,
       35 + 10 + 40},
      {"graphics across 0x4000", 0x2400, display_list({header4(0x3FFE, 0, 4, 0)}), false, 35 + 8 + 10},
  };
  maria.registers[kMariaCharbase] = 0x50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.at, c.list);
    EXPECT_EQ(maria_list_dma_cycles(c.at, c.wide_chars), c.cycles);
  }
}

// A list too long for the line: the DMA takes the line's DMA time whole,
// 107 of the CPU's cycles, and what it would read once time has run out is
// not drawn. Here 4-byte headers of one byte, 11 cycles each from the 12 of
// the start-up: 35 are drawn; the 36th's header fits, its byte does not.
TEST_F(MariaDma, ObjectsPastTheLinesDmaTimeAreNotDrawn) {
  put(0x6000, {0xFF});
  std::vector<Bytes> headers;
  for (int i = 0; i < 40; ++i) headers.push_back(header4(0x6000, 1, 1, 4 * i));
  const Bytes list = display_list(headers);
  EXPECT_EQ(maria_list_dma_cycles(0x2400, false), 35);
  put(0x2400, list);
  EXPECT_EQ(maria_list_dma_cycles(0x2400, false), 405 + 23);
  EXPECT_EQ(draw(0x2400, list, kCtrl160A), background_with({{0, 35 * 8 - 1, colour(1, 3)}}));
  for (int i = 0; i < 248; ++i) put(0x1800 + 3 * i, {0x00, 0x24, 0x00});
  set_dll(0x1800);
  maria.scanline = 0;
  maria_write(0x3C, kCtrl160A, nullptr);
  std::vector<int> halts;
  run_frame({}, &halts);
  EXPECT_EQ(halts[100], kMariaMostDmaCpuCycles);
  EXPECT_EQ(row(100), draw(0x2400, list, kCtrl160A));
  // A DMA that starts 3 cycles late, after an instruction that ran past
  // cycle 7, has 12 MARIA cycles less: 34 objects, 12 + 34 x 11 + 23 = 409.
  maria.scanline = 99;
  maria.dl = 0x2400;
  maria.offset = 0;
  EXPECT_EQ(maria_run_dma(kMariaCpuCyclesBeforeDma + 3).cpu_cycles, 103);
  maria_end_line();
  EXPECT_EQ(row(100), background_with({{0, 34 * 8 - 1, colour(1, 3)}}));
}

// The object time runs out in is drawn as far as its bytes were read, in
// each kind of object: three 32-byte objects of transparent graphics in the
// cartridge (8 + 96 cycles each, the list in RAM) leave 405 - 324 cycles,
// of which the fourth object's header takes its own.
TEST_F(MariaDma, TheObjectTimeRunsOutInIsDrawnAsFarAsItWasRead) {
  const struct {
    const char* name;
    Bytes last;          // the fourth header
    Span drawn;
    int cycles;          // the DMA ends with the last byte read, and its shut-down
  } cases[] = {
      // 8 cycles of header, then 73 / 3 = 24 bytes of four cells.
      {"direct, write mode 0", header4(0x7000, 1, 32, 0), {0, 24 * 8 - 1, colour(1, 3)}, 332 + 72 + 23},
      // 10 cycles of header, then 71 / 3 = 23 bytes of two cells; each byte's
      // low bits 11 make palette 3 of palette 1's bit 2 (0).
      {"direct, write mode 1", header5(0x7000, 0xC0, 1, 32, 0), {0, 23 * 4 - 1, colour(3, 3)}, 334 + 69 + 23},
      // 10 cycles of header, then 71 / 6 = 11 characters of one byte.
      {"indirect", header5(0x7100, 0x60, 1, 32, 0), {0, 11 * 8 - 1, colour(1, 3)}, 334 + 66 + 23},
  };
  std::vector<uint8_t> ones(32, 0xFF);
  put(0x7000, ones);
  put(0x7100, Bytes(32, 0x00));  // character 0, whose graphics are at CHARBASE's page
  maria.registers[kMariaCharbase] = 0x78;
  put(0x7800, {0xFF});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Palette 1: with width 32, palette 0 would make the end header and
    // palette 2 an extended one.
    const Bytes list = display_list({header4(0x6000, 1, 32, 0), header4(0x6000, 1, 32, 0),
                                     header4(0x6000, 1, 32, 0), c.last});
    EXPECT_EQ(draw(0x2400, list, kCtrl160A), background_with({c.drawn}));
    EXPECT_EQ(maria_list_dma_cycles(0x2400, false), c.cycles);
  }
}

// The DMA builds the line with CTRL's write bits, CHARBASE and memory as they
// are when it runs (after the CPU's first cycles of the line), and takes its
// cost from them; the line is shown at the line's end with the colours, read
// mode and colour kill as they are then. Each register gets one value before
// the DMA of line 100 and another after it: the row shows the first or the
// second as a whole line of either would.
TEST_F(MariaDma, LinesAreBuiltWithTheirDmasRegistersAndShownWithTheLinesEnd) {
  enum When { kAtDma, kAtLineEnd };
  const struct {
    const char* name;
    unsigned address;  // a MARIA register's, or a byte of memory
    uint8_t before, after;
    When counts;
  } cases[] = {
      {"CHARBASE", 0x34, 0x50, 0x51, kAtDma},
      {"kangaroo", 0x3C, 0x40, 0x44, kAtDma},
      {"character width", 0x3C, 0x40, 0x50, kAtDma},
      {"a graphics byte", 0x5001, 0xFF, 0x00, kAtDma},
      {"a character number", 0x5802, 0x01, 0x07, kAtDma},
      {"a colour", 0x25, 0x44, 0x66, kAtLineEnd},
      {"the background", 0x20, 0x0E, 0x1E, kAtLineEnd},
      {"read mode", 0x3C, 0x40, 0x43, kAtLineEnd},
      {"colour kill", 0x3C, 0x40, 0xC0, kAtLineEnd},
  };
  // An object of set bits under one with clear bits, which kangaroo mode writes.
  put(0x6000, {0xFF, 0xFF, 0xFF, 0xFF});
  put(0x5800, {0x00, 0x01, 0x02, 0x03});
  put(0x2300, display_list({header4(0x6000, 3, 4, 0), header4(0x5000, 1, 4, 0),
                            header5(0x5800, 0x60, 2, 4, 40)}));
  for (int i = 0; i < 248; ++i) put(0x1800 + 3 * i, {0x00, 0x23, 0x00});
  set_dll(0x1800);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = [&c](uint8_t value) {
      if (c.address < 0x40)
        maria_write(c.address, value, nullptr);
      else
        memory[c.address] = value;
    };
    // Row 100 and the CPU cycles its DMA took, with `first` before the DMA
    // and `second` after it.
    auto line_100 = [&](uint8_t first, uint8_t second, int* halt) {
      maria_write(0x34, 0x50, nullptr);
      maria_write(0x3C, kCtrl160A, nullptr);
      std::vector<int> halts;
      run_frame([&](int n) { if (n == 100) set(first); }, &halts,
                [&](int n) { if (n == 100) set(second); });
      *halt = halts[100];
      return row(100);
    };
    int halt_both, halt_first, halt_second;
    const Bytes both = line_100(c.before, c.after, &halt_both);
    const Bytes first = line_100(c.before, c.before, &halt_first);
    const Bytes second = line_100(c.after, c.after, &halt_second);
    ASSERT_NE(first, second);
    EXPECT_EQ(both, c.counts == kAtDma ? first : second);
    EXPECT_EQ(halt_both, halt_first);
    set(c.before);
  }
}

// The CPU loses whole cycles, and keeps at least 7 however long the list.
TEST_F(MariaDma, LinesLoseTheirListsCostInCpuCyclesWhereMariaBuildsThem) {
  put(0x2400, display_list({}));                                                    // 35: 9 cycles
  put(0x2500, display_list(std::vector<Bytes>(5, header4(0x5000, 0, 4, 0))));      // 135: 34
  put(0x2600, display_list(std::vector<Bytes>(8, header5(0x5000, 0x40, 0, 32, 0))));  // 883
  for (int i = 0; i < 248; ++i) put(0x1800 + 3 * i, {0x00, static_cast<uint8_t>(0x24 + i % 3), 0x00});
  set_dll(0x1800);
  maria_write(0x3C, kCtrl160A, nullptr);
  std::vector<int> halts;
  run_frame({}, &halts);
  EXPECT_EQ(halts[15], 0);
  const int expected[3] = {9, 34, 107};
  for (int n = 16; n <= 259; ++n) EXPECT_EQ(halts[n], expected[(n - 16) % 3]) << "scanline " << n;
  for (int n = 260; n <= 262; ++n) EXPECT_EQ(halts[n], 0) << "scanline " << n;

  maria_write(0x3C, 0x60, nullptr);  // DMA off: nothing is built
  run_frame({}, &halts);
  for (int n = 1; n <= 262; ++n) EXPECT_EQ(halts[n], 0) << "scanline " << n;
}

// ---------------------------------------------------------------- state

// A MARIA whose every field differs from that of another seed's.
MariaState scribbled(uint8_t seed) {
  MariaState s{};
  for (int r = 0; r < kMariaRegisters; ++r) s.registers[r] = static_cast<uint8_t>(seed * 0x31 + r);
  const bool odd = (seed & 1) != 0;
  s.dma_on = odd;
  s.dma_armed = !odd;
  s.scanline = 100 + seed;
  s.dll = static_cast<uint16_t>(0x1800 + seed);
  s.dl = static_cast<uint16_t>(0x2000 + seed);
  s.offset = seed;
  s.holey = seed;
  s.dli = odd;
  s.wsync = !odd;
  s.write_mode_1 = odd;
  s.pal = !odd;
  s.draw_frame = odd;
  return s;
}

// Every field the section holds comes back from it over a MARIA in another
// state; draw_frame, which the frame loop sets for each frame, stays.
// A state load brings its colours to the very next line shown, whatever
// the lines before it showed.
TEST_F(MariaTest, LinesAfterAStateLoadShowItsColours) {
  put(0x3000, {0xFF});
  const Bytes list = display_list({header4(0x3000, 1, 1, 0)});
  StateWriter w;
  StateIo out = state_saver(&w);
  maria_state(&out);
  maria_write(maria_colour_register(1, 3), 0x44, nullptr);
  for (int line = 0; line < 20; ++line) draw(0x2000, list, kCtrl160A);
  StateReader r;
  state_reader_open(&r, w.bytes.data(), w.bytes.size());
  StateIo in = state_loader(&r);
  maria_state(&in);
  ASSERT_FALSE(state_io_failed(&in));
  EXPECT_EQ(draw(0x2000, list, kCtrl160A), background_with({{0, 7, colour(1, 3)}}));
}

// The renderer merges runs eight graphics bytes at a time where the host
// has vector instructions; byte by byte must give the very same cells, for
// every length (tails included), write mode, palette and kind of run, over
// a line that already holds cells, with transparent bytes among the rest.
TEST(MariaMerge, WideAndBytewiseRunsLeaveTheSameCells) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  Bytes data(64);
  Bytes graphics(257);
  for (uint8_t& d : data) d = next() % 4 == 0 ? 0 : next();
  for (uint8_t& g : graphics) g = next() % 4 == 0 ? 0 : next();
  Bytes line(400);  // the longest run, 264 cells, with room past its end
  for (uint8_t& cell : line) cell = next() & 31;
  for (int char_bytes = 0; char_bytes <= 2; ++char_bytes) {
    for (int count = 1; count <= 33; ++count) {
      for (int mode = 0; mode < 2; ++mode) {
        for (int palette = 0; palette < 8; ++palette) {
          SCOPED_TRACE(testing::Message() << "char bytes " << char_bytes << ", count " << count << ", write mode "
                                          << mode << ", palette " << palette);
          const MariaRun run{data.data() + (count % 5), count, char_bytes == 0 ? nullptr : graphics.data(),
                             std::max(char_bytes, 1), mode == 1, palette};
          Bytes wide = line;
          Bytes bytewise = line;
          maria_merge_run(run, wide.data() + 3, MariaMerge::kWide);
          maria_merge_run(run, bytewise.data() + 3, MariaMerge::kBytewise);
          ASSERT_EQ(wide, bytewise);
        }
      }
    }
  }
}

TEST_F(MariaTest, StateSectionRoundTripsEveryField) {
  maria = scribbled(1);
  const MariaState saved = maria;
  StateWriter w;
  StateIo out = state_saver(&w);
  maria_state(&out);
  maria = scribbled(2);
  StateReader r;
  state_reader_open(&r, w.bytes.data(), w.bytes.size());
  StateIo in = state_loader(&r);
  maria_state(&in);
  EXPECT_FALSE(state_io_failed(&in));
  MariaState expected = saved;
  expected.draw_frame = scribbled(2).draw_frame;
  EXPECT_EQ(maria, expected);
}

}  // namespace
