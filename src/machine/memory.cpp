#include "machine/memory.h"

#include <allegro.h>

#include <cstring>

#include "machine/cart.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "startup/main.h"
#include "tia/tiasound.h"

int a7800_ctrl_lock = 0;

// The chip and page-zero ranges come first: they are the most used.
MemoryReadByte readmem[] = {
    {0x0000, 0x001F, TIA_r, nullptr},
    {0x0020, 0x003F, MARIA_r, nullptr},
    {0x0040, 0x00FF, RAM0_r, nullptr},
    {0x0100, 0x011F, TIA_r, nullptr},
    {0x0120, 0x013F, MARIA_r, nullptr},
    {0x0140, 0x01FF, RAM1_r, nullptr},
    {0x0200, 0x021F, TIA_r, nullptr},
    {0x0220, 0x023F, MARIA_r, nullptr},
    {0x0280, 0x02FF, RIOT_r, nullptr},
    {0x0300, 0x031F, TIA_r, nullptr},
    {0x0320, 0x033F, MARIA_r, nullptr},
    {0x2040, 0x20FF, RAM0_r, nullptr},
    {0x2140, 0x21FF, RAM1_r, nullptr},
    {0x2800, 0x2FFF, MAINRAM_r, nullptr},
    {0x3000, 0x37FF, MAINRAM_r, nullptr},
    {0x3800, 0x3FFF, MAINRAM_r, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

MemoryWriteByte writemem[] = {
    {0x0000, 0x001F, TIA_w, nullptr},
    {0x0020, 0x003F, MARIA_w, nullptr},
    {0x0040, 0x00FF, RAM0_w, nullptr},
    {0x0100, 0x011F, TIA_w, nullptr},
    {0x0120, 0x013F, MARIA_w, nullptr},
    {0x0140, 0x01FF, RAM1_w, nullptr},
    {0x0200, 0x021F, TIA_w, nullptr},
    {0x0220, 0x023F, MARIA_w, nullptr},
    {0x0280, 0x02FF, RIOT_w, nullptr},
    {0x0300, 0x031F, TIA_w, nullptr},
    {0x0320, 0x033F, MARIA_w, nullptr},
    {0x2040, 0x20FF, RAM0_w, nullptr},
    {0x2140, 0x21FF, RAM1_w, nullptr},
    {0x2800, 0x2FFF, MAINRAM_w, nullptr},
    {0x3000, 0x37FF, MAINRAM_w, nullptr},
    {0x3800, 0x3FFF, MAINRAM_w, nullptr},
    {0x4000, 0xFFFF, ROM_w, nullptr},
    {kEndOfTable, kEndOfTable, nullptr, nullptr},
};

// Page-zero and page-one RAM are kept at 0x00xx/0x01xx and copied to the
// 0x20xx/0x21xx images on every write, so both views read the same bytes.
uint8_t RAM0_r(uint32_t offset, MemoryReadByte*) { return memory[offset & 0xFF]; }

void RAM0_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[offset & 0xFF] = data;
  memory[0x2000 + (offset & 0xFF)] = data;
}

uint8_t RAM1_r(uint32_t offset, MemoryReadByte*) { return memory[0x0100 + (offset & 0xFF)]; }

void RAM1_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x0100 + (offset & 0xFF)] = data;
  memory[0x2100 + (offset & 0xFF)] = data;
}

// 0x2800-0x3FFF are three mirrors of the 2 KB at 0x2000-0x27FF.
uint8_t MAINRAM_r(uint32_t offset, MemoryReadByte*) { return memory[0x2000 + (offset & 0x7FF)]; }

void MAINRAM_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  memory[0x2000 + (offset & 0x7FF)] = data;
}

void RIOT_w(uint32_t, uint8_t, MemoryWriteByte*) {}

// Bank selects and cartridge RAM; writes to ROM go nowhere.
void ROM_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  cart_write(static_cast<uint16_t>(offset), data);
}

// While the switch is open, every TIA write picks what is at the top of the
// address space (bit 2: cartridge, else BIOS) and bit 0 locks the choice for good.
void TIA_w(uint32_t offset, uint8_t data, MemoryWriteByte*) {
  if (!a7800_ctrl_lock) {
    a7800_ctrl_lock = data & 0x01;
    cart_select_bios((data & 0x04) == 0);
  }
  Update_tia_sound(offset & 0x1F, data);
  memory[offset & 0x1F] = data;
}

// Input bits: INPT0-3 active high in bit 7, INPT4-5 and the RIOT ports active
// low. Every read samples the keyboard or the joystick at that moment.
namespace {

constexpr uint8_t kHeld = 0x80;

uint8_t held_if(bool held) { return held ? kHeld : 0x00; }
uint8_t released_if(bool held) { return held ? 0x00 : kHeld; }

bool joy_button(int b) { return joy[0].button[b].b != 0; }

uint8_t swcha_keyboard() {
  uint8_t value = 0xFF;
  if (key[KEY_RIGHT]) value &= ~0x80;
  if (key[KEY_LEFT]) value &= ~0x40;
  if (key[KEY_DOWN]) value &= ~0x20;
  if (key[KEY_UP]) value &= ~0x10;
  if (key[KEY_F]) value &= ~0x08;
  if (key[KEY_S]) value &= ~0x04;
  if (key[KEY_D]) value &= ~0x02;
  if (key[KEY_E]) value &= ~0x01;
  return value;
}

uint8_t swcha_joystick() {
  poll_joystick();
  uint8_t value = 0xFF;
  if (joy[0].stick[0].axis[0].d2) value &= ~0x80;
  if (joy[0].stick[0].axis[0].d1) value &= ~0x40;
  if (joy[0].stick[0].axis[1].d2) value &= ~0x20;
  if (joy[0].stick[0].axis[1].d1) value &= ~0x10;
  return value;
}

uint8_t swchb() {
  uint8_t value = 0xFF;
  if (key[KEY_F1]) value &= ~0x01;
  if (key[KEY_F2]) value &= ~0x02;
  if (key[KEY_F3]) value &= ~0x08;
  return value;
}

}  // namespace

uint8_t TIA_r(uint32_t offset, MemoryReadByte*) {
  const bool stick = app_data.stick != 0;
  switch (offset & 0x1F) {
    case 0x08:
      if (stick) {
        poll_joystick();
        return held_if(joy_button(0));
      }
      return held_if(key[KEY_LCONTROL]);
    case 0x09:
      if (stick) {
        poll_joystick();
        return held_if(joy_button(1));
      }
      return held_if(key[KEY_LSHIFT]);
    case 0x0A:
      return held_if(key[KEY_RCONTROL]);
    case 0x0B:
      return held_if(key[KEY_RSHIFT]);
    case 0x0C:
      if (stick) {
        poll_joystick();
        return released_if(joy_button(0) || joy_button(1));
      }
      return released_if(key[KEY_LSHIFT] || key[KEY_LCONTROL]);
    case 0x0D:
      return released_if(key[KEY_RSHIFT] || key[KEY_RCONTROL]);
    default:
      return 0xFF;
  }
}

uint8_t RIOT_r(uint32_t offset, MemoryReadByte*) {
  switch (offset & 0x7F) {
    case 0x00:
      return app_data.stick ? static_cast<uint8_t>(swcha_joystick() | 0x0F) : swcha_keyboard();
    case 0x02:
      return swchb();
    default:
      return 0xFF;
  }
}

uint8_t debug_read(uint32_t address) {
  for (MemoryReadByte* r = readmem; r->lowAddr != kEndOfTable; ++r) {
    if (r->lowAddr <= address && address <= r->highAddr) return r->memoryCall(address, r);
  }
  return cart_cpu_view(static_cast<uint16_t>(address));
}

void debug_write(uint32_t address, uint8_t data) {
  for (MemoryWriteByte* w = writemem; w->lowAddr != kEndOfTable; ++w) {
    if (w->lowAddr <= address && address <= w->highAddr) {
      w->memoryCall(address, data, w);
      return;
    }
  }
  memory[address & 0xFFFF] = data;
}
