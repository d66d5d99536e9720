#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "support/test_support.h"

namespace {

using k7800_test::make_cart;

constexpr size_t kBank = 0x4000;
constexpr uint8_t kBiosByte = 0xB1;

// ROM whose every block of `block` bytes holds its own number.
std::vector<uint8_t> numbered_rom(size_t blocks, size_t block = kBank, uint8_t first = 0) {
  std::vector<uint8_t> rom(blocks * block);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(first + i / block);
  return rom;
}

std::vector<uint8_t> v3_cart(uint16_t type, const std::vector<uint8_t>& rom) {
  std::vector<uint8_t> image = make_cart(static_cast<uint32_t>(rom.size()), rom);
  image[0] = 3;
  image[53] = static_cast<uint8_t>(type >> 8);
  image[54] = static_cast<uint8_t>(type);
  image[55] = image[56] = 1;
  return image;
}

class CartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    std::vector<uint8_t> bios(kBiosSmall, kBiosByte);
    std::string report;
    ASSERT_EQ(cart_load_bios(bios.data(), bios.size(), &report), 0) << report;
  }
  void TearDown() override { close_7800(); }

  // Loads the image, gives the loader's report, and switches the cartridge in.
  // The loader itself prints nothing.
  std::string load(const std::vector<uint8_t>& image, int expected = 0) {
    testing::internal::CaptureStdout();
    std::string report;
    const int result = cart_load(image.data(), image.size(), &report);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, expected) << report;
    if (result == 0) m6502_bus_write(0x01, 0x04);
    return report;
  }
};

TEST_F(CartTest, HeaderFactsAndTheirSummaryLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> bytes;  // header offset, value
    size_t rom_bytes;
    const char* summary;
  };
  const Case cases[] = {
      {"v3 SuperGame with RAM and POKEY", {{0, 3}, {54, 0x46}, {55, 1}, {56, 1}}, 128 * 1024,
       "128 KB SuperGame, RAM at 4000, POKEY at 450, NTSC, joysticks"},
      {"v4 fields win over the type word",
       {{0, 4}, {54, 0x02}, {64, 1}, {65, 0x84}, {67, 5}, {57, 1}, {55, 1}, {56, 3}}, 288 * 1024,
       "288 KB SuperGame bankset, ROM at 4000, POKEY at 4000, PAL, left joystick, right paddles"},
      {"v4 with an unfilled mapper byte reads the type word",
       {{0, 4}, {53, 0x01}, {54, 0x00}, {64, 0xFF}, {55, 1}, {56, 1}}, 128 * 1024,
       "128 KB Activision, NTSC, joysticks"},
      {"v1 with dasm's fill after the type word", {{0, 1}, {55, 0xFF}, {56, 0xFF}, {57, 0xFF}, {58, 0xFF}},
       32 * 1024, "32 KB, NTSC, joysticks"},
      {"v4 flat: the v3 ROM bit is not read", {{0, 4}, {54, 0x08}, {55, 1}, {56, 1}, {58, 3}},
       48 * 1024, "48 KB, NTSC, joysticks, High Score Cart, SaveKey"},
      {"an AtariVox on the right is its SaveKey, without the speech", {{0, 3}, {55, 1}, {56, 10}}, 32 * 1024,
       "32 KB, NTSC, left joystick, right AtariVox: speech not emulated"},
      {"the YM2151, the light gun and the expansion module", {{0, 3}, {53, 0x08}, {55, 2}, {56, 1}, {63, 1}}, 32 * 1024,
       "32 KB, YM2151 at 460, NTSC, left light gun, right joystick, XM"},
      {"an older joystick is one", {{0, 3}, {55, 5}, {56, 5}}, 32 * 1024,
       "32 KB, NTSC, 2600 joystick on both ports"},
      {"v3 Absolute, odd size", {{0, 3}, {53, 0x02}}, 1000, "1000 bytes Absolute, NTSC, no controllers"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> header = make_cart(0, {});
    for (auto [at, value] : c.bytes) header[at] = value;
    CartHeader parsed;
    ASSERT_TRUE(cart_parse_header(header.data(), &parsed)) << c.what;
    char text[160];
    cart_describe(parsed, c.rom_bytes, text, sizeof text);
    EXPECT_STREQ(text, c.summary) << c.what;
    EXPECT_EQ(parsed.refused_name, nullptr) << c.what;
  }
  // The missing ones alone, once each, for the window's title.
  const struct {
    std::vector<std::pair<int, uint8_t>> bytes;
    const char* missing;
  } devices[] = {
      {{{0, 3}, {55, 1}, {56, 3}}, ""},
      {{{0, 3}, {55, 2}, {56, 2}, {58, 1}}, ""},
      {{{0, 3}, {53, 0x08}, {55, 8}, {56, 4}, {58, 2}, {63, 1}}, "ST mouse, trak-ball"},
      {{{0, 3}, {55, 1}, {56, 10}, {58, 2}}, "AtariVox speech"},
      {{{0, 2}, {55, 1}, {56, 1}, {63, 1}}, ""},  // before version 3 byte 63 means nothing
  };
  for (const auto& d : devices) {
    std::vector<uint8_t> header = make_cart(0, {});
    for (auto [at, value] : d.bytes) header[at] = value;
    CartHeader parsed;
    ASSERT_TRUE(cart_parse_header(header.data(), &parsed));
    EXPECT_EQ(cart_missing_devices(parsed), d.missing);
  }
  std::vector<uint8_t> header = make_cart(0, {});
  header[9] = 'l';
  CartHeader parsed;
  EXPECT_FALSE(cart_parse_header(header.data(), &parsed));
}

// The YM2151's /IRQ reaches the CPU by byte 62 bit 3 in version 3 and byte
// 69 bit 2 in version 4, where byte 62 is no longer read.
TEST_F(CartTest, YmInterruptRouting) {
  const struct {
    std::vector<std::pair<int, uint8_t>> bytes;
    bool routed;
  } cases[] = {
      {{{0, 3}, {53, 0x08}, {62, 0x08}}, true},
      {{{0, 3}, {53, 0x08}, {62, 0x01}}, false},
      {{{0, 4}, {64, 0}, {67, 0x08}, {69, 0x04}}, true},
      {{{0, 4}, {64, 0}, {67, 0x08}, {62, 0x08}, {69, 0x01}}, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> header = make_cart(0, {});
    for (auto [at, value] : c.bytes) header[at] = value;
    CartHeader parsed;
    ASSERT_TRUE(cart_parse_header(header.data(), &parsed));
    EXPECT_TRUE(parsed.ym2151);
    EXPECT_EQ(parsed.ym2151_irq, c.routed);
  }
}

TEST_F(CartTest, SchemesWeDoNotBuildAreRefusedByName) {
  struct Case {
    std::vector<std::pair<int, uint8_t>> bytes;
    const char* message;
  };
  const Case cases[] = {
      {{{0, 3}, {53, 0x10}}, "Cartridge type 0x1000 (SOUPER) is not supported\n"},
      {{{0, 3}, {53, 0x40}, {54, 0x02}}, "Cartridge type 0x4000 (halt-banked RAM at 4000) is not supported\n"},
      {{{0, 4}, {64, 4}}, "Cartridge mapper 4 (SOUPER) is not supported\n"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = make_cart(0x20000, numbered_rom(8));
    for (auto [at, value] : c.bytes) image[at] = value;
    EXPECT_EQ(load(image, 1), c.message);
  }
}

TEST_F(CartTest, SuperGameSizesKeepTheLastBankFixed) {
  for (size_t banks : {4u, 8u, 16u, 32u}) {
    load(v3_cart(0x0002, numbered_rom(banks)));
    EXPECT_EQ(m6502_bus_read(0x8000), 0) << banks;  // bank 0 at power-on
    EXPECT_EQ(m6502_bus_read(0xC000), banks - 1) << banks;
    EXPECT_EQ(m6502_bus_read(0xFFFF), banks - 1) << banks;
    EXPECT_EQ(m6502_bus_read(0x4000), banks - 2) << banks;
    m6502_bus_write(0xA123, 3);
    EXPECT_EQ(m6502_bus_read(0xBFFF), 3) << banks;
    EXPECT_EQ(cart_maria_view(0x8000), 3) << banks;
    m6502_bus_write(0x8000, static_cast<uint8_t>(banks + 1));  // beyond the last: wraps
    EXPECT_EQ(m6502_bus_read(0x8000), 1) << banks;
    cart_reset();
  }
}

TEST_F(CartTest, SuperGameRomRamAndBanksetAt4000) {
  // 144 KB: the first 16 KB sits at 0x4000, banks 0-7 follow it.
  load(v3_cart(0x000A, numbered_rom(9, kBank, 0x40)));
  EXPECT_EQ(m6502_bus_read(0x4000), 0x40);
  EXPECT_EQ(m6502_bus_read(0x8000), 0x41);
  EXPECT_EQ(m6502_bus_read(0xC000), 0x48);
  m6502_bus_write(0x4000, 0x99);
  EXPECT_EQ(m6502_bus_read(0x4000), 0x40);

  // 16 KB of RAM.
  load(v3_cart(0x0006, numbered_rom(8)));
  m6502_bus_write(0x4000, 0x12);
  m6502_bus_write(0x7FFF, 0x34);
  EXPECT_EQ(m6502_bus_read(0x4000), 0x12);
  EXPECT_EQ(m6502_bus_read(0x7FFF), 0x34);
  EXPECT_EQ(m6502_bus_read(0x8000), 0);

  // 16 KB of RAM beside a plain 32 KB image, under the 4 KB BIOS, which is
  // copied in and out of the image rather than switched by pages.
  load(v3_cart(0x0004, numbered_rom(2, kBank, 0x80)));
  m6502_bus_write(0x4000, 0x56);
  m6502_bus_write(0x7FFF, 0x78);
  EXPECT_EQ(m6502_bus_read(0x4000), 0x56);
  EXPECT_EQ(m6502_bus_read(0x7FFF), 0x78);
  EXPECT_EQ(cart_maria_view(0x4000), 0x56);
  m6502_bus_write(0x8000, 0x99);
  EXPECT_EQ(m6502_bus_read(0x8000), 0x80);

  // Two RAM banks, picked by bit 5 of the bank byte.
  load(v3_cart(0x0022, numbered_rom(8)));
  m6502_bus_write(0x5000, 0xA0);
  m6502_bus_write(0x8000, 0x20 | 2);
  EXPECT_EQ(m6502_bus_read(0x8000), 2);
  EXPECT_EQ(m6502_bus_read(0x5000), 0x00);
  m6502_bus_write(0x5000, 0xA1);
  m6502_bus_write(0x8000, 0x00 | 2);
  EXPECT_EQ(m6502_bus_read(0x5000), 0xA0);
  EXPECT_EQ(m6502_bus_read(0x8000), 2);

  // Bankset: MARIA reads the second half of the image.
  load(v3_cart(0x2002, numbered_rom(16)));
  m6502_bus_write(0x8000, 5);
  EXPECT_EQ(m6502_bus_read(0x8000), 5);
  EXPECT_EQ(cart_maria_view(0x8000), 13);
  EXPECT_EQ(m6502_bus_read(0xC000), 7);
  EXPECT_EQ(cart_maria_view(0xC000), 15);
}

TEST_F(CartTest, AbsoluteAndActivision) {
  // Absolute: 1 or 2 written to 0x8000 picks bank 0 or 1 at 0x4000.
  load(v3_cart(0x0200, numbered_rom(4)));
  EXPECT_EQ(m6502_bus_read(0x4000), 0);
  EXPECT_EQ(m6502_bus_read(0x8000), 2);
  EXPECT_EQ(m6502_bus_read(0xFFFF), 3);
  m6502_bus_write(0x8000, 2);
  EXPECT_EQ(m6502_bus_read(0x7FFF), 1);
  m6502_bus_write(0x8000, 1);
  EXPECT_EQ(m6502_bus_read(0x7FFF), 0);

  // Activision: sixteen 8 KB blocks, a 16 KB window at 0xA000 picked by a
  // write to 0xFF80-0xFF87.
  load(v3_cart(0x0100, numbered_rom(16, 0x2000)));
  const uint16_t where[] = {0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
  const uint8_t at_power_on[] = {13, 12, 15, 0, 1, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m6502_bus_read(where[i]), at_power_on[i]) << where[i];
  m6502_bus_write(0xFF83, 0);
  EXPECT_EQ(m6502_bus_read(0xA000), 6);
  EXPECT_EQ(m6502_bus_read(0xDFFF), 7);
  EXPECT_EQ(m6502_bus_read(0x9FFF), 15);
}

// A bank write remaps only what it moves; the pages must come out as a whole
// remap (here by switching the BIOS to where it is) lays them out.
TEST_F(CartTest, BankWritesMapThePagesAsAWholeRemapDoes) {
  struct Case {
    const char* name;
    uint16_t type;
    size_t blocks, block;
    size_t bios_size;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
  };
  const Case cases[] = {
      {"SuperGame", 0x0002, 8, kBank, kBiosSmall, {{0x8000, 3}, {0xA000, 9}}},
      {"SuperGame, two RAM banks", 0x0022, 8, kBank, kBiosSmall, {{0x8000, 0x22}, {0x8000, 0x05}}},
      {"SuperGame, ROM at 4000", 0x000A, 9, kBank, kBiosLarge, {{0x9000, 6}}},
      {"Activision", 0x0100, 16, 0x2000, kBiosLarge, {{0xFF83, 0}, {0xFF86, 0}}},
      {"Absolute", 0x0200, 4, kBank, kBiosSmall, {{0x8000, 2}, {0x8000, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bios(c.bios_size, kBiosByte);
    std::string report;
    ASSERT_EQ(cart_load_bios(bios.data(), bios.size(), &report), 0) << report;
    std::vector<uint8_t> image = v3_cart(c.type, numbered_rom(c.blocks, c.block));
    ASSERT_EQ(cart_load(image.data(), image.size(), &report), 0) << report;
    for (bool bios_in : {true, false}) {
      cart_select_bios(bios_in);
      for (const auto& [address, data] : c.writes) {
        m6502_bus_write(address, data);
        uint8_t* cpu[16];
        uint8_t* maria[16];
        std::memcpy(cpu, cart_slot.cpu_page, sizeof cpu);
        std::memcpy(maria, cart_slot.maria_page, sizeof maria);
        cart_select_bios(bios_in);
        for (int p = 0; p < 16; ++p) {
          EXPECT_EQ(cpu[p], cart_slot.cpu_page[p]) << c.name << " page " << p << " BIOS " << bios_in;
          EXPECT_EQ(maria[p], cart_slot.maria_page[p]) << c.name << " page " << p << " BIOS " << bios_in;
        }
      }
    }
    cart_reset();
  }
}

TEST_F(CartTest, BiosCoversTheTopUntilSwitchedOut) {
  std::vector<uint8_t> image = v3_cart(0x0002, numbered_rom(8));
  std::string report;
  ASSERT_EQ(cart_load(image.data(), image.size(), &report), 0) << report;
  EXPECT_EQ(m6502_bus_read(0xFFFC), kBiosByte);
  EXPECT_EQ(m6502_bus_read(0xEFFF), 7);
  m6502_bus_write(0x01, 0x04);
  EXPECT_EQ(m6502_bus_read(0xFFFC), 7);
  m6502_bus_write(0x01, 0x01);  // BIOS back, and locked
  m6502_bus_write(0x01, 0x04);
  EXPECT_EQ(m6502_bus_read(0xFFFC), kBiosByte);
}

TEST_F(CartTest, HeaderSizeThatDisagreesWithTheFileIsReported) {
  std::vector<uint8_t> image = make_cart(0xC000, numbered_rom(1, kBank, 0x33));
  EXPECT_EQ(load(image),
            "Cartridge header gives 48 KB, the file holds 16 KB: using what the file holds\n"
            "   16 KB, NTSC, no controllers\n");
  EXPECT_EQ(m6502_bus_read(0xC000), 0x33);

  // A SuperGame image cut short keeps its last bytes, the vectors, at the top.
  std::vector<uint8_t> cut = v3_cart(0x0002, numbered_rom(8));
  cut.resize(cut.size() - 0x100);
  load(cut);
  EXPECT_EQ(m6502_bus_read(0xC0FF), 6);
  EXPECT_EQ(m6502_bus_read(0xC100), 7);
  EXPECT_EQ(m6502_bus_read(0x8000), 0xFF);
}

}  // namespace
