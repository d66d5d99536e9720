#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>

#include "machine/memory.h"
#include "machine/vmachine.h"
#include "startup/main.h"

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(init_7800(), 0);
    std::memset(memory, 0, 0x10000);
    std::memset(bios_f000, 0xB1, 4096);
    std::memset(cart_f000, 0xCA, 4096);
    std::memcpy(memory + 0xF000, bios_f000, 4096);
    a7800_ctrl_lock = 0;
  }
  void TearDown() override { close_7800(); }
};

TEST_F(MemoryTest, TablesMatchTheAddressMap) {
  int reads = 0;
  int writes = 0;
  while (readmem[reads].lowAddr != kEndOfTable) ++reads;
  while (writemem[writes].lowAddr != kEndOfTable) ++writes;
  EXPECT_EQ(reads, 16);
  EXPECT_EQ(writes, 17);
  EXPECT_EQ(readmem[8].lowAddr, 0x0280u);
  EXPECT_EQ(writemem[16].lowAddr, 0x4000u);
  EXPECT_EQ(writemem[16].highAddr, 0xFFFFu);
}

TEST_F(MemoryTest, RamMirrors) {
  debug_write(0x0080, 0x12);
  EXPECT_EQ(debug_read(0x0080), 0x12);
  EXPECT_EQ(debug_read(0x2080), 0x12);
  debug_write(0x20C0, 0x34);
  EXPECT_EQ(debug_read(0x00C0), 0x34);

  debug_write(0x2840, 0x56);
  EXPECT_EQ(debug_read(0x2840), 0x56);
  EXPECT_EQ(debug_read(0x3040), 0x56);
  EXPECT_EQ(debug_read(0x3840), 0x56);
  EXPECT_EQ(memory[0x2040], 0x56);
  EXPECT_EQ(debug_read(0x0040), 0x00);  // page zero is not that image byte
  EXPECT_EQ(debug_read(0x2040), 0x00);

  memory[0x2000] = 0x78;
  EXPECT_EQ(debug_read(0x2800), 0x78);
  debug_write(0x2010, 0x9A);  // no record: only that byte
  EXPECT_EQ(memory[0x2010], 0x9A);
  EXPECT_EQ(memory[0x0010], 0x00);
}

TEST_F(MemoryTest, StackBytesAreSeenThroughThePageOneMirror) {
  memory[0x01F0] = 0xAB;  // as a push writes it, straight into the image
  memory[0x21F0] = 0x01;
  EXPECT_EQ(debug_read(0x21F0), 0xAB);
  EXPECT_EQ(memory[0x21F0], 0x01);
  debug_write(0x2150, 0x44);
  EXPECT_EQ(memory[0x0150], 0x44);
  EXPECT_EQ(memory[0x2150], 0x44);
}

TEST_F(MemoryTest, WritesToRomAndRiotAreDropped) {
  memory[0x8000] = 0x11;
  debug_write(0x8000, 0x22);
  debug_write(0xFFFF, 0x22);
  debug_write(0x0281, 0x22);
  EXPECT_EQ(memory[0x8000], 0x11);
  EXPECT_EQ(memory[0xFFFF], 0xB1);
  EXPECT_EQ(memory[0x0281], 0x00);
}

TEST_F(MemoryTest, BiosCartridgeSwitchLocks) {
  debug_write(0x0001, 0x04);
  EXPECT_EQ(memory[0xF000], 0xCA);
  EXPECT_EQ(a7800_ctrl_lock, 0);
  debug_write(0x0001, 0x00);
  EXPECT_EQ(memory[0xFFFF], 0xB1);
  debug_write(0x0001, 0x05);
  EXPECT_EQ(memory[0xF800], 0xCA);
  EXPECT_EQ(a7800_ctrl_lock, 1);
  debug_write(0x0001, 0x00);
  debug_write(0x0301, 0x00);
  EXPECT_EQ(memory[0xF800], 0xCA);
}

TEST_F(MemoryTest, TiaWriteAtAMirrorLandsInPageZero) {
  a7800_ctrl_lock = 1;
  debug_write(0x0115, 0x0C);
  EXPECT_EQ(memory[0x0015], 0x0C);
  EXPECT_EQ(memory[0x0115], 0x00);
}

// Input registers read through a key array and a joystick state set here.
class InputTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    std::memset(const_cast<char*>(key), 0, KEY_MAX);
    std::memset(&joy[0], 0, sizeof joy[0]);
    app_data.stick = 0;
  }
  void TearDown() override {
    std::memset(const_cast<char*>(key), 0, KEY_MAX);
    std::memset(&joy[0], 0, sizeof joy[0]);
    app_data.stick = 0;
    MemoryTest::TearDown();
  }
  static void hold(std::initializer_list<int> keys) {
    for (int k : keys) key[k] = 1;
  }
};

TEST_F(InputTest, KeyboardInputs) {
  struct Case {
    std::initializer_list<int> held;
    uint32_t address;
    uint8_t expected;
  };
  const Case cases[] = {
      {{}, 0x08, 0x00}, {{}, 0x0B, 0x00}, {{}, 0x0C, 0x80}, {{}, 0x0D, 0x80},
      {{}, 0x280, 0xFF}, {{}, 0x282, 0xFF},
      {{KEY_LCONTROL, KEY_LSHIFT}, 0x08, 0x80},
      {{KEY_LCONTROL, KEY_LSHIFT}, 0x09, 0x80},
      {{KEY_LCONTROL, KEY_LSHIFT}, 0x0C, 0x00},
      {{KEY_RSHIFT}, 0x0B, 0x80}, {{KEY_RSHIFT}, 0x0D, 0x00}, {{KEY_RCONTROL}, 0x0A, 0x80},
      {{KEY_LEFT, KEY_RIGHT}, 0x280, 0x3F},
      {{KEY_UP}, 0x280, 0xEF}, {{KEY_DOWN}, 0x280, 0xDF},
      {{KEY_E, KEY_S, KEY_D, KEY_F}, 0x280, 0xF0},
      {{KEY_F1, KEY_F2, KEY_F3}, 0x282, 0xF4},
      {{KEY_LCONTROL}, 0x108, 0x80}, {{KEY_LCONTROL}, 0x208, 0x80}, {{KEY_LCONTROL}, 0x308, 0x80},
      {{KEY_LCONTROL}, 0x18, 0xFF}, {{}, 0x281, 0xFF}, {{}, 0x283, 0xFF}, {{}, 0x284, 0xFF},
  };
  for (const Case& c : cases) {
    std::memset(const_cast<char*>(key), 0, KEY_MAX);
    hold(c.held);
    EXPECT_EQ(debug_read(c.address), c.expected) << std::hex << c.address;
  }
}

TEST_F(InputTest, JoystickReplacesControllerOneOnly) {
  app_data.stick = 1;
  hold({KEY_E, KEY_S, KEY_LCONTROL, KEY_LSHIFT, KEY_RCONTROL});
  EXPECT_EQ(debug_read(0x280), 0xFF);
  EXPECT_EQ(debug_read(0x08), 0x00);
  EXPECT_EQ(debug_read(0x0C), 0x80);
  EXPECT_EQ(debug_read(0x0A), 0x80);
  EXPECT_EQ(debug_read(0x0D), 0x00);

  joy[0].stick[0].axis[0].d1 = 1;  // left
  joy[0].stick[0].axis[1].d2 = 1;  // down
  joy[0].button[1].b = 1;
  EXPECT_EQ(debug_read(0x280), 0x9F);
  EXPECT_EQ(debug_read(0x09), 0x80);
  EXPECT_EQ(debug_read(0x08), 0x00);
  EXPECT_EQ(debug_read(0x0C), 0x00);
}

}  // namespace
