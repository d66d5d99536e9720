#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "machine/input.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "support/state_round_trip.h"
#include "tia/tia.h"
#include "ym2151/ym2151.h"

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    std::memset(memory, 0, 0x10000);
    std::memset(bios_f000, 0xB1, 4096);
    std::memset(cart_f000, 0xCA, 4096);
    std::memcpy(memory + 0xF000, bios_f000, 4096);
    bus_latch.bios_locked = false;
  }
  void TearDown() override { close_7800(); }
};

TEST_F(MemoryTest, TablesMatchTheAddressMap) {
  int reads = 0;
  int writes = 0;
  while (readmem[reads].lowAddr != kEndOfTable) ++reads;
  while (writemem[writes].lowAddr != kEndOfTable) ++writes;
  EXPECT_EQ(reads, 27);
  EXPECT_EQ(writes, 28);
  EXPECT_EQ(readmem[12].lowAddr, 0x0280u);
  EXPECT_EQ(writemem[20].lowAddr, 0x4000u);
  EXPECT_EQ(writemem[20].highAddr, 0xFFFFu);
}

TEST_F(MemoryTest, RamMirrors) {
  m6502_bus_write(0x0080, 0x12);
  EXPECT_EQ(m6502_bus_read(0x0080), 0x12);
  EXPECT_EQ(m6502_bus_read(0x2080), 0x12);
  m6502_bus_write(0x20C0, 0x34);
  EXPECT_EQ(m6502_bus_read(0x00C0), 0x34);

  m6502_bus_write(0x2840, 0x56);
  EXPECT_EQ(m6502_bus_read(0x2840), 0x56);
  EXPECT_EQ(m6502_bus_read(0x3040), 0x56);
  EXPECT_EQ(m6502_bus_read(0x3840), 0x56);
  EXPECT_EQ(memory[0x2040], 0x56);
  EXPECT_EQ(m6502_bus_read(0x0040), 0x00);  // page zero is not that image byte
  EXPECT_EQ(m6502_bus_read(0x2040), 0x00);

  memory[0x2000] = 0x78;
  EXPECT_EQ(m6502_bus_read(0x2800), 0x78);
  m6502_bus_write(0x2010, 0x9A);  // no record: only that byte
  EXPECT_EQ(memory[0x2010], 0x9A);
  EXPECT_EQ(memory[0x0010], 0x00);
}

TEST_F(MemoryTest, StackBytesAreSeenThroughThePageOneMirror) {
  memory[0x01F0] = 0xAB;  // as a push writes it, straight into the image
  memory[0x21F0] = 0x01;
  EXPECT_EQ(m6502_bus_read(0x21F0), 0xAB);
  EXPECT_EQ(memory[0x21F0], 0x01);
  m6502_bus_write(0x2150, 0x44);
  EXPECT_EQ(memory[0x0150], 0x44);
  EXPECT_EQ(memory[0x2150], 0x44);
}

TEST_F(MemoryTest, PokeySitsWhereTheHeaderSays) {
  struct Case {
    const char* what;
    bool CartHeader::*place;  // null: no POKEY
    uint32_t base;
    uint32_t mirror;
  } cases[] = {
      {"none", nullptr, 0, 0},
      {"0x4000, mirrored through 0x7FFF", &CartHeader::pokey_4000, 0x4000, 0x7FF0},
      {"0x0450", &CartHeader::pokey_450, 0x0450, 0x0450},
      {"0x0440", &CartHeader::pokey_440, 0x0440, 0x0440},
      {"0x0800", &CartHeader::pokey_800, 0x0800, 0x0800},
  };
  for (const Case& c : cases) {
    CartHeader header{};
    if (c.place != nullptr) header.*c.place = true;
    map_cart_pokey(header);
    EXPECT_EQ(pokey.fitted, c.base != 0) << c.what;
    memory[0x0451] = memory[0x4001] = 0x5A;
    m6502_bus_write(0x0451, 0x11);
    m6502_bus_write(0x4001, 0x12);
    m6502_bus_write(0x0441, 0x13);
    m6502_bus_write(0x0801, 0x14);
    if (c.base == 0) {
      EXPECT_EQ(pokey.audc[0], 0x00) << c.what;
      EXPECT_EQ(memory[0x0451], 0x5A) << "without a POKEY nothing takes the write";
      EXPECT_EQ(m6502_bus_read(0x4001), 0x5A) << "ROM stays ROM";
      continue;
    }
    const uint8_t expected_audc = c.base == 0x0450 ? 0x11 : c.base == 0x4000 ? 0x12
                                : c.base == 0x0440 ? 0x13 : 0x14;
    EXPECT_EQ(pokey.audc[0], expected_audc) << c.what;
    // Held in reset, RANDOM reads 0xFF, at the base and at a mirror.
    EXPECT_EQ(m6502_bus_read(c.base + 0x0A), 0xFF) << c.what;
    m6502_bus_write(c.mirror + 0x01, 0x15);
    EXPECT_EQ(pokey.audc[0], 0x15) << c.what;
  }
  CartHeader both{};
  both.pokey_4000 = both.pokey_450 = true;
  map_cart_pokey(both);
  m6502_bus_write(0x4001, 0x16);
  EXPECT_EQ(pokey.audc[0], 0x16) << "one chip, at the first place";
  map_cart_pokey(CartHeader{});
}

// The YM2151 answers at 0x0460 (register number) and 0x0461 (value) only
// when the header names it; a read of either gives its status, busy just
// after a value.
TEST_F(MemoryTest, YmPlacedWhereTheHeaderSays) {
  for (bool fitted : {false, true}) {
    CartHeader header{};
    header.ym2151 = fitted;
    map_cart_ym(header);
    EXPECT_EQ(ym.fitted, fitted);
    m6502_bus_write(0x0460, 0x28);
    m6502_bus_write(0x0461, 0x4A);
    EXPECT_EQ(cpu_address_open(0x0461), !fitted) << "nothing answers there without the chip";
    if (!fitted) continue;
    EXPECT_EQ(ym.reg[0x28], 0x4A);
    EXPECT_EQ(m6502_bus_read(0x0461), 0x80);
    EXPECT_EQ(m6502_bus_read(0x0460), 0x80);
  }
  map_cart_ym(CartHeader{});
}

TEST_F(MemoryTest, WritesToRomAndRiotAreDropped) {
  memory[0x8000] = 0x11;
  m6502_bus_write(0x8000, 0x22);
  m6502_bus_write(0xFFFF, 0x22);
  m6502_bus_write(0x0281, 0x22);
  EXPECT_EQ(memory[0x8000], 0x11);
  EXPECT_EQ(memory[0xFFFF], 0xB1);
  EXPECT_EQ(memory[0x0281], 0x00);
}

TEST_F(MemoryTest, BiosCartridgeSwitchLocks) {
  m6502_bus_write(0x0001, 0x04);
  EXPECT_EQ(memory[0xF000], 0xCA);
  EXPECT_FALSE(bus_latch.bios_locked);
  m6502_bus_write(0x0001, 0x00);
  EXPECT_EQ(memory[0xFFFF], 0xB1);
  m6502_bus_write(0x0001, 0x05);
  EXPECT_EQ(memory[0xF800], 0xCA);
  EXPECT_TRUE(bus_latch.bios_locked);
  m6502_bus_write(0x0001, 0x00);
  m6502_bus_write(0x0301, 0x00);
  EXPECT_EQ(memory[0xF800], 0xCA);
}

// The CPU runs `code` at 0x8000 until it halts on the JAM that ends it.
void run_program(std::vector<uint8_t> code) {
  code.push_back(0x02);
  std::memcpy(memory + 0x8000, code.data(), code.size());
  memory[0xFFFC] = 0x00;
  memory[0xFFFD] = 0x80;
  m6502_reset();
  ASSERT_NE(m6502_run(1000), kSliceDone);
}

// Where nothing answers, a read gives the last byte on the data bus: the
// operand's high byte for an absolute address, the pointer's for an indirect
// one; a write there is kept nowhere. The rest of the map answers as itself.
TEST_F(MemoryTest, AddressesWithNothingBehindThemReadTheDataBus) {
  const struct {
    uint16_t address;
    bool open;
  } cases[] = {
      {0x0240, true},  {0x027F, true},  {0x0340, true},  {0x03FF, true},  {0x0400, true},
      {0x0450, true},  {0x0461, true},  {0x047F, true},  {0x0500, true},  {0x057F, true},
      {0x0600, true},  {0x0800, true},  {0x1000, true},  {0x17FF, true},  {0x0090, false},
      {0x0190, false}, {0x0480, false}, {0x05FF, false}, {0x1800, false}, {0x3FFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    const uint8_t low = static_cast<uint8_t>(c.address), high = static_cast<uint8_t>(c.address >> 8);
    memory[0xA0] = low;
    memory[0xA1] = high;
    run_program({0xA9, 0xF9, 0x8D, low, high,   // STA address
                 0xAD, low, high, 0x85, 0x90,   // LDA address; STA $90
                 0xA0, 0x00, 0xB1, 0xA0,        // LDY #0; LDA ($A0),Y
                 0x85, 0x91});                  // STA $91
    EXPECT_EQ(cpu_address_open(c.address), c.open);
    EXPECT_EQ(memory[0x90], c.open ? high : 0xF9);
    EXPECT_EQ(memory[0x91], c.open ? high : 0xF9);
    // Between instructions, a debugger reads what the bus carried last.
    if (c.open) {
      EXPECT_EQ(m6502_bus_read(c.address), high);
    }
  }
  // A POKEY fitted at 0x0450 claims its range from the open bus.
  CartHeader header{};
  header.pokey_450 = true;
  map_cart_pokey(header);
  EXPECT_FALSE(cpu_address_open(0x0450));
  EXPECT_TRUE(cpu_address_open(0x0460));
  map_cart_pokey(CartHeader{});
}

TEST_F(MemoryTest, RiotRamAnswersAt0480AndAgainAt0580) {
  m6502_bus_write(0x0481, 0x5C);
  EXPECT_EQ(m6502_bus_read(0x0581), 0x5C);
  m6502_bus_write(0x05FF, 0xC5);
  EXPECT_EQ(m6502_bus_read(0x04FF), 0xC5);
  // Code runs from either place as written.
  EXPECT_EQ(memory[0x0581], 0x5C);
  EXPECT_EQ(memory[0x04FF], 0xC5);
}

TEST_F(MemoryTest, TiaWriteAtAMirrorLandsInPageZero) {
  bus_latch.bios_locked = true;
  m6502_bus_write(0x0115, 0x0C);
  EXPECT_EQ(memory[0x0015], 0x0C);
  EXPECT_EQ(memory[0x0115], 0x00);
}

// Rewinding takes the quiet runs below the cartridge as unchanged while
// their stamp stands: no write on the bus reaches them, whatever the
// cartridge brings, and plugging the High Score Cartridge in (which copies
// its ROM there) or loading a state moves the stamp on.
TEST_F(MemoryTest, NoBusWriteReachesTheQuietRuns) {
  CartHeader plain{};
  CartHeader everything{};
  everything.pokey_800 = everything.ym2151 = everything.xm = true;
  for (const CartHeader& header : {plain, everything}) {
    map_cart_devices(header);
    const uint64_t before_plugging = quiet_memory_stamp();
    map_save_devices(header, kDeviceOn, kDeviceOn);
    EXPECT_NE(quiet_memory_stamp(), before_plugging);
    const std::vector<uint8_t> image(memory, memory + 0x4000);
    const uint64_t stamp = quiet_memory_stamp();
    bus_latch.bios_locked = true;
    for (uint32_t address = 0; address < 0x4000; ++address)
      m6502_bus_write(static_cast<uint16_t>(address), static_cast<uint8_t>(0xA5 ^ address));
    for (const MemoryRun& run : kQuietMemoryRuns) {
      for (uint32_t address = run.start; address < run.end; ++address)
        ASSERT_EQ(memory[address], image[address]) << std::hex << address << " xm " << header.xm;
    }
    EXPECT_EQ(memory[0x1800], 0xA5 ^ 0x00) << "the RAM itself takes the writes";
    EXPECT_EQ(quiet_memory_stamp(), stamp);
  }
  StateWriter state;
  machine_save_state(&state, false);
  const uint64_t stamp = quiet_memory_stamp();
  ASSERT_TRUE(machine_load_state(state.bytes.data(), state.bytes.size()));
  EXPECT_NE(quiet_memory_stamp(), stamp);
}

// Input registers read through the controller record, set here.
class InputTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    console_input = {};
  }
  void TearDown() override {
    console_input = {};
    input_sampler = nullptr;
    MemoryTest::TearDown();
  }
};

TEST_F(InputTest, RegistersFollowTheRecord) {
  struct Case {
    const char* what;
    void (*hold)(ConsoleInput&);
    uint32_t address;
    uint8_t expected;
  };
  const Case cases[] = {
      {"nothing held", [](ConsoleInput&) {}, 0x08, 0x00},
      {"nothing held", [](ConsoleInput&) {}, 0x09, 0x00},
      {"nothing held", [](ConsoleInput&) {}, 0x0A, 0x00},
      {"nothing held", [](ConsoleInput&) {}, 0x0B, 0x00},
      {"nothing held", [](ConsoleInput&) {}, 0x0C, 0x80},
      {"nothing held", [](ConsoleInput&) {}, 0x0D, 0x80},
      {"nothing held", [](ConsoleInput&) {}, 0x280, 0xFF},
      {"nothing held", [](ConsoleInput&) {}, 0x282, 0xFF},
      {"1: both buttons, one-button mode", [](ConsoleInput& i) { i.controller[0].button[0] = i.controller[0].button[1] = true; }, 0x08, 0x00},
      {"1: both buttons, one-button mode", [](ConsoleInput& i) { i.controller[0].button[0] = i.controller[0].button[1] = true; }, 0x09, 0x00},
      {"1: both buttons", [](ConsoleInput& i) { i.controller[0].button[0] = i.controller[0].button[1] = true; }, 0x0C, 0x00},
      {"1: button 0", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x09, 0x00},
      {"1: button 1", [](ConsoleInput& i) { i.controller[0].button[1] = true; }, 0x0C, 0x00},
      {"1: button 1", [](ConsoleInput& i) { i.controller[0].button[1] = true; }, 0x0D, 0x80},
      {"2: button 0, one-button mode", [](ConsoleInput& i) { i.controller[1].button[0] = true; }, 0x0A, 0x00},
      {"2: button 0", [](ConsoleInput& i) { i.controller[1].button[0] = true; }, 0x0D, 0x00},
      {"2: button 0", [](ConsoleInput& i) { i.controller[1].button[0] = true; }, 0x08, 0x00},
      {"2: button 1, one-button mode", [](ConsoleInput& i) { i.controller[1].button[1] = true; }, 0x0B, 0x00},
      {"2: button 1", [](ConsoleInput& i) { i.controller[1].button[1] = true; }, 0x0D, 0x00},
      {"2: button 1", [](ConsoleInput& i) { i.controller[1].button[1] = true; }, 0x0C, 0x80},
      {"1: left and right", [](ConsoleInput& i) { i.controller[0].left = i.controller[0].right = true; }, 0x280, 0x3F},
      {"1: down", [](ConsoleInput& i) { i.controller[0].down = true; }, 0x280, 0xDF},
      {"1: up", [](ConsoleInput& i) { i.controller[0].up = true; }, 0x280, 0xEF},
      {"2: right", [](ConsoleInput& i) { i.controller[1].right = true; }, 0x280, 0xF7},
      {"2: left", [](ConsoleInput& i) { i.controller[1].left = true; }, 0x280, 0xFB},
      {"2: down", [](ConsoleInput& i) { i.controller[1].down = true; }, 0x280, 0xFD},
      {"2: up", [](ConsoleInput& i) { i.controller[1].up = true; }, 0x280, 0xFE},
      {"switches", [](ConsoleInput& i) { i.reset = i.select = i.pause = true; }, 0x282, 0xF4},
      {"reset", [](ConsoleInput& i) { i.reset = true; }, 0x282, 0xFE},
      {"select", [](ConsoleInput& i) { i.select = true; }, 0x282, 0xFD},
      {"pause", [](ConsoleInput& i) { i.pause = true; }, 0x282, 0xF7},
      {"left difficulty at B", [](ConsoleInput& i) { i.difficulty_b[0] = true; }, 0x282, 0xBF},
      {"right difficulty at B", [](ConsoleInput& i) { i.difficulty_b[1] = true; }, 0x282, 0x7F},
      {"switches are not SWCHA", [](ConsoleInput& i) { i.reset = i.select = i.pause = true; }, 0x280, 0xFF},
      {"mirror", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x10C, 0x00},
      {"mirror", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x20C, 0x00},
      {"mirror", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x30C, 0x00},
      {"no input register", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x18, 0xFF},
      {"no input register", [](ConsoleInput& i) { i.controller[0].button[0] = true; }, 0x07, 0xFF},
      {"directions read back, not the inputs", [](ConsoleInput& i) { i.controller[0].up = true; }, 0x281, 0x00},
      {"directions read back, not the inputs", [](ConsoleInput& i) { i.reset = true; }, 0x283, 0x00},
  };
  for (const Case& c : cases) {
    console_input = {};
    c.hold(console_input);
    EXPECT_EQ(m6502_bus_read(c.address), c.expected) << c.what << " at 0x" << std::hex << c.address;
  }
}

// Two-button mode is each port's own: the program drives its SWCHB line low.
// The buttons then read on the pot lines, which VBLANK's bit 7 grounds, and
// the fire line stays released. The TIA's video rules the mode out.
TEST_F(InputTest, TwoButtonModeMovesTheButtonsToThePotLines) {
  struct Case {
    const char* what;
    uint8_t swbcnt, swchb, vblank;
    bool tia_video;
    uint8_t inpt[6];  // INPT0-INPT5 with every button held
  };
  const Case cases[] = {
      {"one-button mode: lines low but inputs", 0x00, 0x00, 0x00, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"lines driven high", 0x14, 0x14, 0x00, false, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"both ports", 0x14, 0x00, 0x00, false, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {"controller 1 only", 0x04, 0x00, 0x00, false, {0x80, 0x80, 0x00, 0x00, 0x80, 0x00}},
      {"controller 2 only", 0x14, 0x04, 0x00, false, {0x00, 0x00, 0x80, 0x80, 0x00, 0x80}},
      {"pot lines grounded", 0x14, 0x00, 0x80, false, {0x00, 0x00, 0x00, 0x00, 0x80, 0x80}},
      {"INPT4/5 latch bit alone", 0x14, 0x00, 0x40, false, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {"TIA video", 0x14, 0x00, 0x00, true, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    bus_latch.bios_locked = false;
    m6502_bus_write(0x0001, c.tia_video ? 0x0F : 0x07);  // lock, with MARIA's or the TIA's video
    m6502_bus_write(0x0001, c.vblank);
    m6502_bus_write(0x0283, c.swbcnt);
    m6502_bus_write(0x0282, c.swchb);
    for (ControllerInput& p : console_input.controller) p.button[0] = p.button[1] = true;
    for (int r = 0; r < 6; ++r) {
      EXPECT_EQ(m6502_bus_read(0x08 + r), c.inpt[r]) << c.what << ", INPT" << r;
    }
  }
}

// Each button on its own line, so a game can tell them apart.
TEST_F(InputTest, TwoButtonModeKeepsTheButtonsApart) {
  m6502_bus_write(0x0001, 0x07);
  m6502_bus_write(0x0283, 0x14);
  m6502_bus_write(0x0282, 0x00);
  console_input.controller[0].button[1] = true;
  console_input.controller[1].button[0] = true;
  EXPECT_EQ(m6502_bus_read(0x08), 0x00);
  EXPECT_EQ(m6502_bus_read(0x09), 0x80);
  EXPECT_EQ(m6502_bus_read(0x0A), 0x80);
  EXPECT_EQ(m6502_bus_read(0x0B), 0x00);
  EXPECT_EQ(m6502_bus_read(0x282) & 0x14, 0x00) << "the driven lines read back as driven";
}

// Paddles: each pot line reads 0 while VBLANK grounds it and from release
// until its position's charge time has passed, then 0x80; the buttons are
// SWCHA's top bits of the port's nibble, and INPT4/INPT5 rest.
TEST_F(InputTest, PaddlesChargeFromTheirPosition) {
  console_input.paddles[0] = console_input.paddles[1] = true;
  console_input.paddle[0] = 0;
  console_input.paddle[1] = 255;
  console_input.paddle[2] = 128;
  console_input.paddle[3] = 255;
  // Lines after the release by which each position has charged: the near
  // end within the first line, a full turn past the 200 lines paddle games
  // count, and the turn in between in proportion.
  const struct {
    uint8_t position;
    int not_by_line, by_line;
  } charge_lines[] = {{0, 0, 1}, {64, 56, 58}, {128, 113, 115}, {255, 227, 228}};
  for (const auto& c : charge_lines) {
    EXPECT_GT(paddle_charge_cycles(c.position), c.not_by_line * kCyclesPerScanline) << int{c.position};
    EXPECT_LE(paddle_charge_cycles(c.position), c.by_line * kCyclesPerScanline) << int{c.position};
  }
  m6502_bus_write(0x0001, 0x07);
  m6502_bus_write(0x0001, 0x80);
  maria.scanline = 10;
  EXPECT_EQ(m6502_bus_read(0x08), 0x00) << "grounded";
  m6502_bus_write(0x0001, 0x00);
  const int64_t release = machine_cycle();
  EXPECT_EQ(tia.pot_release, release);
  EXPECT_EQ(m6502_bus_read(0x08), 0x00);
  maria.scanline = 10 + 1;  // 114 cycles on
  EXPECT_EQ(m6502_bus_read(0x08), 0x80);
  EXPECT_EQ(m6502_bus_read(0x09), 0x00);
  const int64_t half = paddle_charge_cycles(128);
  maria.scanline = 10 + static_cast<int>(half / kCyclesPerScanline);
  EXPECT_EQ(m6502_bus_read(0x0A), 0x00) << "just before its charge time";
  maria.scanline += 1;
  EXPECT_EQ(m6502_bus_read(0x0A), 0x80);
  EXPECT_EQ(m6502_bus_read(0x0B), 0x00);
  maria.scanline = 10 + static_cast<int>(paddle_charge_cycles(255) / kCyclesPerScanline) + 1;
  EXPECT_EQ(m6502_bus_read(0x09), 0x80);
  m6502_bus_write(0x0001, 0x80);
  EXPECT_EQ(m6502_bus_read(0x09), 0x00) << "grounded again";

  console_input.controller[0].button[1] = true;
  console_input.controller[1].button[0] = true;
  console_input.controller[0].up = true;
  EXPECT_EQ(m6502_bus_read(0x280), 0xB7) << "paddle buttons, no directions";
  EXPECT_EQ(m6502_bus_read(0x0C), 0x80);
  EXPECT_EQ(m6502_bus_read(0x0D), 0x80);
  maria.scanline = 0;
}

// The sampler runs before every read of an input register, and is told
// whether the read concerns controller 1 (the joystick's reads).
TEST_F(InputTest, EveryInputReadSamplesFirst) {
  static std::vector<int> calls;  // 1: controller 1, 0: other
  calls.clear();
  input_sampler = [](bool controller1) {
    calls.push_back(controller1 ? 1 : 0);
    console_input.controller[1].up = true;
  };
  const uint32_t reads[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x280, 0x282, 0x281, 0x18, 0x0E};
  for (uint32_t address : reads) m6502_bus_read(address);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 0, 0, 1, 0, 1, 0}));
  console_input = {};
  EXPECT_EQ(m6502_bus_read(0x280), 0xFE);  // what the sampler put in, not what was there
}

// A state brings back the BIOS switch's latch and the whole input record.
TEST(BusAndInputState, EveryFieldComesBack) {
  const BusLatch locked{true, true};
  EXPECT_TRUE(k7800_test::save_then_load_over(&bus_latch, locked, BusLatch{}, bus_state) == locked);
  bus_latch = BusLatch{};

  static_assert(std::has_unique_object_representations_v<ConsoleInput>, "memcmp sees every byte");
  ConsoleInput held;
  std::memset(static_cast<void*>(&held), 1, sizeof held);  // every switch on, every pot at 1, the gun in port 1
  const ConsoleInput loaded =
      k7800_test::save_then_load_over(&console_input, held, ConsoleInput{}, input_state);
  EXPECT_EQ(std::memcmp(&loaded, &held, sizeof held), 0);
  console_input = ConsoleInput{};
}

}  // namespace
