// Our bank-switching cartridges booted through the free boot ROM, headless:
// every zone of the picture must show the colour the CPU read from its bank
// and the bar MARIA drew from it (see tests/carts/banks.h).
#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace k7800_test;

namespace {

constexpr int kZoneRows = 16;
// The zones start at scanline 32, row 16 of the picture, which starts at 16.
constexpr int kFirstZoneRow = 16;
constexpr int kBarX = 40;           // hpos 20
constexpr int kPixelsPerByte = 8;   // 160A: four pixels of two positions
constexpr int kBarColour = 0x0F;

struct Zone {
  int colour;    // background: what the CPU read
  int bar;       // bytes of bar: what MARIA read (0: none)
};

// Zone of image bank `bank` as banks.h lays it out.
Zone bank_zone(int bank) { return {((bank + 1) << 4 | 4) & 0xFF, (bank & 7) + 1}; }

std::vector<Zone> banks_in_order(std::vector<Zone> before, int first, int count) {
  for (int bank = first; bank < first + count; ++bank) before.push_back(bank_zone(bank));
  return before;
}

RunResult run_cart(const TempDir& dir, const std::string& cart, int frames = 10) {
  install_cart(dir, cart, "cart.a78");
  return run_k7800({"./cart.a78", "-headless", "-nosound", "-nolimit",
                    "-frames=" + std::to_string(frames), "-snap=shot.png"},
                   dir.path());
}

void expect_zones(const std::string& name, const std::vector<Zone>& zones) {
  TempDir dir;
  RunResult run = run_cart(dir, test_cart_path(name));
  ASSERT_EQ(run.status, 0) << name << "\n" << run.output;
  Image image = read_png(dir.file("shot.png"));
  ASSERT_EQ(image.width, 320) << name;
  for (size_t z = 0; z < zones.size(); ++z) {
    const int y = kFirstZoneRow + static_cast<int>(z) * kZoneRows + kZoneRows / 2;
    const Zone& zone = zones[z];
    EXPECT_EQ(image.pixel(10, y), console_rgb(zone.colour)) << name << " zone " << z;
    const int bar_end = kBarX + zone.bar * kPixelsPerByte;
    if (zone.bar > 0) {
      EXPECT_EQ(image.pixel(kBarX, y), console_rgb(kBarColour)) << name << " zone " << z;
      EXPECT_EQ(image.pixel(bar_end - 1, y), console_rgb(kBarColour)) << name << " zone " << z;
    }
    EXPECT_EQ(image.pixel(bar_end, y), console_rgb(zone.colour)) << name << " zone " << z;
  }
  const int below = kFirstZoneRow + static_cast<int>(zones.size()) * kZoneRows + kZoneRows / 2;
  EXPECT_EQ(image.pixel(10, below), console_rgb(0)) << name;
  EXPECT_EQ(read_file(dir.file("error.log")).find("CPU halted"), std::string::npos) << name;
}

TEST(BankCartTest, SuperGameInItsForms) {
  // 0x4000: the second-to-last bank; then banks 0-7 at 0x8000.
  expect_zones("sg128", banks_in_order({bank_zone(6)}, 0, 8));
  // 144 KB: the image's first bank at 0x4000, bank n is image bank n + 1.
  expect_zones("sg144", banks_in_order({bank_zone(0)}, 1, 8));
  // 256 KB: bank bytes 0, 5, 9, 14, 15 and 17 (past the end: bank 1).
  expect_zones("sg256", {bank_zone(0), bank_zone(5), bank_zone(9), bank_zone(14), bank_zone(15),
                         bank_zone(1)});
  // RAM at 0x4000, filled by the program; banked RAM, two banks of it.
  expect_zones("sgram", banks_in_order({{0xE8, 3}}, 0, 8));
  expect_zones("sgbankram", banks_in_order({{0xE8, 3}, {0xD8, 6}}, 0, 8));
}

TEST(BankCartTest, BanksetGivesMariaItsOwnBanks) {
  // The CPU's set has no bars: each bar comes from MARIA's set.
  expect_zones("bankset", banks_in_order({bank_zone(6)}, 0, 8));
}

TEST(BankCartTest, AbsoluteAndActivision) {
  expect_zones("absolute", {bank_zone(0), bank_zone(1), bank_zone(2)});
  expect_zones("activision", banks_in_order({}, 0, 8));
}

// The main loop switches banks on every scanline and calls into each; the
// zones show what each bank's routine read, with no bar check (MARIA reads
// whichever bank the loop left in).
TEST(BankCartTest, GameSwitchingEveryScanlineSeesEachBank) {
  TempDir dir;
  RunResult run = run_cart(dir, test_cart_path("bankgame"));
  ASSERT_EQ(run.status, 0) << run.output;
  Image image = read_png(dir.file("shot.png"));
  for (int bank = 0; bank < 8; ++bank)
    EXPECT_EQ(image.pixel(10, kFirstZoneRow + bank * kZoneRows + kZoneRows / 2), console_rgb(bank_zone(bank).colour))
        << bank;
}

// A scheme we do not build is refused by name before anything runs; a header
// that claims 48 KB for a 16 KB image is reported, and the image runs.
TEST(BankCartTest, RefusedSchemeAndOverstatedSize) {
  TempDir dir;
  install_boot_rom(dir);
  std::vector<uint8_t> souper = make_cart(0x20000, std::vector<uint8_t>(0x20000, 0xEA));
  souper[53] = 0x10;
  write_bytes(dir.file("souper.a78"), souper);
  RunResult refused = run_k7800({"./souper.a78", "-headless", "-nosound", "-frames=5"}, dir.path());
  EXPECT_NE(refused.output.find("Load Cartridge: ./souper.a78\n"
                                "Cartridge type 0x1000 (SOUPER) is not supported\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(refused.output.find("Initializing display"), std::string::npos) << refused.output;

  std::vector<uint8_t> modes = read_bytes(test_cart_path("modes"));
  modes[51] = 0xC0;  // 48 KB
  write_bytes(dir.file("modes.a78"), modes);
  RunResult run = run_k7800({"./modes.a78", "-headless", "-nosound", "-nolimit", "-frames=10",
                             "-snap=shot.png"},
                            dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Load Cartridge: ./modes.a78\n"
                            "Cartridge header gives 48 KB, the file holds 16 KB: using what the "
                            "file holds\n   16 KB, NTSC, joysticks\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(read_png(dir.file("shot.png")).pixel(42, kFirstZoneRow + 5), console_rgb(0x46));
}

// A 16 KB BIOS image is mapped whole at 0xC000 and boots; a BIOS of another
// size and a header whose ROM size is 0 end the run with status 1.
TEST(BankCartTest, LargeBiosBootsAndBadImagesEndTheRun) {
  TempDir dir;
  std::vector<uint8_t> bios(0x3000, 0xFF);
  std::vector<uint8_t> boot = read_bytes(boot_rom_path());
  ASSERT_EQ(boot.size(), 0x1000u);
  bios.insert(bios.end(), boot.begin(), boot.end());
  write_bytes(dir.file("7800.rom"), bios);
  copy_file(test_cart_path("modes"), dir.file("modes.a78"));
  RunResult run = run_k7800({"./modes.a78", "-headless", "-nosound", "-nolimit", "-frames=10",
                             "-snap=shot.png"},
                            dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_png(dir.file("shot.png")).pixel(42, kFirstZoneRow + 5), console_rgb(0x46));

  std::vector<uint8_t> zero = read_bytes(test_cart_path("modes"));
  zero[51] = 0;
  zero[50] = 0;
  write_bytes(dir.file("zero.a78"), zero);
  RunResult refused = run_k7800({"./zero.a78", "-headless", "-nosound", "-frames=5"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("Cartridge header gives a ROM size of 0 bytes, which no cartridge "
                                "holds\n"),
            std::string::npos)
      << refused.output;

  bios.resize(0x2000);
  write_bytes(dir.file("7800.rom"), bios);
  RunResult bad_bios = run_k7800({"./modes.a78", "-headless", "-nosound", "-frames=5"}, dir.path());
  EXPECT_EQ(bad_bios.status, 1);
  EXPECT_NE(bad_bios.output.find("Error loading 7800.rom: a BIOS image holds 4 KB or 16 KB, this "
                                 "one 8192 bytes\n"),
            std::string::npos)
      << bad_bios.output;
}

}  // namespace
