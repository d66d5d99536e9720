// The cartridge slot: what the loaded image's 128-byte header says, and how
// the BIOS and the cartridge's ROM and RAM appear at 0x4000-0xFFFF.
//
// Loading: cart_load_bios() takes the BIOS image, cart_load() a whole .a78
// image (header and ROM) from memory; both print their own messages. The
// header's facts land in cart_slot.header, which the rest of the machine reads
// (the POKEY finds its address there).
//
// Mapping: the address space is cut into sixteen 4 KB pages. cart_slot.cpu_page
// and cart_slot.maria_page name, for each page, the 4 KB the CPU and MARIA read
// there; a bank switch rewrites a few entries and copies no ROM. Pages
// 0x0000-0x3FFF always name the machine's image `memory` itself, and so does
// the whole table for a plain image of up to 48 KB with a 4 KB BIOS, which
// loads into `memory` as it always has (the BIOS/cartridge switch copies the
// 4 KB top page); while that holds (cart_slot.in_memory) the CPU core and the
// renderer read `memory` straight, which is faster. Writes at 0x4000-0xFFFF
// reach cart_write through the machine's write table: bank selects and
// cartridge RAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct StateIo;

// Bank-switching schemes.
enum CartMapper {
  kMapperFlat = 0,       // up to 48 KB ending at 0xFFFF, no switching
  kMapperSuperGame = 1,  // 16 KB banks at 0x8000, last bank fixed at 0xC000
  kMapperActivision = 2, // 16 KB window at 0xA000 picked by a write to 0xFF80-0xFF87
  kMapperAbsolute = 3,   // two 16 KB banks at 0x4000, 32 KB fixed at 0x8000
};

// Controller codes of header bytes 55 and 56.
constexpr uint8_t kControllerNone = 0;
constexpr uint8_t kControllerJoystick = 1;
constexpr uint8_t kControllerLightGun = 2;
constexpr uint8_t kControllerPaddles = 3;
constexpr uint8_t kController2600Joystick = 5;
constexpr uint8_t kControllerAtariVox = 10;  // the speech box whose EEPROM a SaveKey is

struct CartHeader {
  int version;             // byte 0
  char title[33];          // bytes 17-48, spaces and zeros trimmed
  uint32_t rom_size;       // bytes 49-52, as the header states it
  uint16_t type_word;      // bytes 53-54, the v3 cartridge-type bits
  bool v4_fields;          // bytes 64-69 were used instead of the type word
  CartMapper mapper;
  // What answers at 0x4000-0x7FFF besides the mapper's own ROM.
  bool ram_4000;           // 16 KB of RAM
  bool banked_ram;         // two 16 KB RAM banks, picked by bit 5 of the bank byte
  bool rom_4000;           // an extra 16 KB ROM bank first in the image (144 KB form)
  bool fixed_4000;         // the second-to-last bank ("bank 6 at 0x4000")
  bool bankset;            // a second set of banks that only MARIA reads
  // Sound chips on the cartridge, where they sit.
  bool pokey_4000;         // 16 registers mirrored through 0x4000-0x7FFF
  bool pokey_450;          // 0x0450-0x045F
  bool pokey_440;          // 0x0440-0x044F
  bool pokey_800;          // 0x0800-0x080F
  bool ym2151;             // 0x0460-0x0461
  bool pokey_irq;          // the POKEY's interrupt line is wired to the CPU
  bool ym2151_irq;         // the YM2151's /IRQ is wired to the CPU
  uint8_t controller[2];   // bytes 55-56: left and right port
  bool pal;                // byte 57 bit 0
  bool high_score_cart;    // byte 58 bit 0
  bool savekey;            // byte 58 bit 1
  bool xm;                 // byte 63 bit 0 (version 3 on): the expansion module
  // Set by cart_parse_header when the image needs hardware we do not build:
  // the type bits (or v4 mapper byte) concerned and the scheme's name.
  uint16_t refused_bits;
  const char* refused_name;
};

// The cartridge slot: the loaded image's facts, the bank registers the
// program wrote (saved in states) and the page tables made from them.
struct CartSlot {
  CartHeader header{};         // the loaded image's header; zero before a load
  uint64_t image_hash = 0;     // FNV-1a of the whole loaded image, header included; 0 before
  size_t bios_size = 0;        // 4,096 or 16,384 once a BIOS is loaded
  int bank = 0;                // bank byte last written (SuperGame, Absolute, Activision)
  int ram_bank = 0;            // RAM bank at 0x4000 when the RAM is banked
  int bios_on = 1;             // 1 while the BIOS is switched in at the top
  // Made from the above by every bank switch: 4 KB the CPU and MARIA read in
  // each page.
  uint8_t* cpu_page[16] = {};
  uint8_t* maria_page[16] = {};
  // True while every page is the image `memory` itself for good (a plain
  // image and a 4 KB BIOS), which lets the core and the renderer read the
  // image straight.
  bool in_memory = true;
};
extern CartSlot cart_slot;

constexpr int kCartHeaderBytes = 128;
constexpr size_t kCartImageMax = 8u << 20;  // the largest image file we read
constexpr size_t kBiosSmall = 4096;
constexpr size_t kBiosLarge = 16384;

// Decodes a 128-byte header. Returns false when bytes 1-9 are not
// "ATARI7800"; a scheme we do not build is reported in refused_bits/name.
bool cart_parse_header(const uint8_t* header, CartHeader* out);

// The loaders print nothing: what they have to say goes into `report` as
// whole lines, for the caller to show.
// Takes a BIOS image of 4 or 16 KB. Returns 0, or 1 with the reason.
int cart_load_bios(const uint8_t* image, size_t size, std::string* report);

// Takes a whole .a78 image. Returns 0 with one indented line that sums up
// the header (after a note when the header's size is not the file's), or 1
// with the reason and the cartridge there was kept.
int cart_load(const uint8_t* image, size_t size, std::string* report);

// The sum-up line's text (without indent or newline) for a header and the
// ROM bytes actually present. A device the header names that the machine
// does not build is marked there ("AtariVox: speech not emulated").
void cart_describe(const CartHeader& header, size_t rom_bytes, char* text, size_t capacity);
// Those devices alone, named once each and separated by commas ("YM2151,
// light gun"); "" when the machine builds everything the header names.
std::string cart_missing_devices(const CartHeader& header);

// Back to no cartridge: every page the image `memory`, bank 0, BIOS state
// kept. init_7800 calls it.
void cart_reset();

// RAM that something between the console and the cartridge puts over its
// pages: for each 4 KB page, the 4 KB the CPU and MARIA read and the CPU
// writes there instead of the cartridge's, or null to leave the page to the
// cartridge. The table is copied; it stays until the next call or cart_reset.
void cart_overlay_pages(uint8_t* const pages[16]);

// The BIOS/cartridge switch at the top of the address space.
void cart_select_bios(bool bios);

// A CPU write at 0x4000-0xFFFF.
void cart_write(uint16_t address, uint8_t data);

// The page table the CPU core should read through, or null while every page
// is the image `memory` itself for good (a plain image and a 4 KB BIOS),
// which lets the core and the renderer read the image straight.
uint8_t* const* cart_cpu_pages();

// What the CPU and MARIA read at an address, with no side effect.
inline uint8_t cart_cpu_view(uint16_t address) {
  return cart_slot.cpu_page[address >> 12][address & 0xFFF];
}
inline uint8_t cart_maria_view(uint16_t address) {
  return cart_slot.maria_page[address >> 12][address & 0xFFF];
}

// Whether the 4 KB page `page` (0-15) of the image `memory` holds only what
// the cartridge load put there: no write reaches it while the image stays
// in. Below 0x4000 the RAM and registers; the RAM at 0x4000 of a plain image;
// the top page, which the BIOS switch copies, while it does.
bool cart_image_page_fixed(int page);
// How many times the BIOS switch or a load has copied a page into the top
// page of the image: while that page is not fixed, only such a copy (or a
// state load) changes it.
uint64_t cart_top_page_copies();

// Whether ROM or RAM answers the CPU at an address of 0x4000-0xFFFF now,
// rather than a chip's registers or nothing at all.
bool cart_holds_memory(uint16_t address);

// One line for the monitor: the banks that are in, e.g. "bank 3 (of 8)".
void cart_describe_banks(char* text, size_t capacity);

// The banks that are in, the BIOS switch and the cartridge's RAM, as section
// "CART" of a machine state; a load maps the banks again. The ROM and the
// header are the loaded image's and are not part of it.
void cart_state(StateIo* io);
