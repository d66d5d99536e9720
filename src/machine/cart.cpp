#include "machine/cart.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/bus.h"
#include "machine/m6502.h"
#include "state/state_io.h"

CartSlot cart_slot;

namespace {

constexpr size_t kPage = 4096;
constexpr int kPages = 16;
constexpr size_t kBank = 16384;
constexpr int kPagesPerBank = 4;
constexpr size_t kRamBytes = 2 * kBank;
constexpr size_t kFlatMax = 0xC000;        // 48 KB ending at 0xFFFF
constexpr size_t kActivisionBytes = 128 * 1024;
constexpr size_t kAbsoluteBytes = 64 * 1024;
constexpr int kFirstCartPage = 4;          // 0x4000
constexpr int kWindowPage = 8;             // 0x8000
constexpr int kFixedPage = 12;             // 0xC000

std::vector<uint8_t> rom;                  // the ROM, padded at the front to whole banks
uint8_t ram[kRamBytes];
uint8_t bios[kBiosLarge];
uint8_t open_bus[kPage];                   // nothing answers: the lines float high
uint64_t top_page_copies = 0;              // see cart_top_page_copies
uint8_t* write_page[kPages];               // RAM the CPU may write in each page, or null
uint8_t* overlay_page[kPages];             // RAM put over the cartridge from outside it, or null
size_t cpu_set = 0;                        // where the CPU's banks start in `rom`
size_t maria_set = 0;                      // where MARIA's banks start (bankset: the second half)
int banks = 0;                             // switchable banks in one set
size_t flat_bytes = 0;                     // a plain image's ROM, ending at 0xFFFF

// Bit names of the v3 cartridge-type word.
constexpr uint16_t kTypePokey4000 = 0x0001;
constexpr uint16_t kTypeSuperGame = 0x0002;
constexpr uint16_t kTypeRam = 0x0004;
constexpr uint16_t kTypeRom4000 = 0x0008;
constexpr uint16_t kTypeFixed4000 = 0x0010;
constexpr uint16_t kTypeBankedRam = 0x0020;
constexpr uint16_t kTypePokey450 = 0x0040;
constexpr uint16_t kTypeMirrorRam = 0x0080;
constexpr uint16_t kTypeActivision = 0x0100;
constexpr uint16_t kTypeAbsolute = 0x0200;
constexpr uint16_t kTypePokey440 = 0x0400;
constexpr uint16_t kTypeYm2151 = 0x0800;
constexpr uint16_t kTypeSouper = 0x1000;
constexpr uint16_t kTypeBankset = 0x2000;
constexpr uint16_t kTypeHaltRam = 0x4000;
constexpr uint16_t kTypePokey800 = 0x8000;

// A byte that dasm's fill left as it was: the field was not filled in.
constexpr uint8_t kUnfilled = 0xFF;

uint32_t big_endian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void refuse(CartHeader* out, uint16_t bits, const char* name) {
  if (out->refused_name != nullptr) return;
  out->refused_bits = bits;
  out->refused_name = name;
}

void read_type_word(uint16_t word, CartHeader* out) {
  out->pokey_4000 = word & kTypePokey4000;
  out->ram_4000 = word & kTypeRam;
  out->rom_4000 = word & kTypeRom4000;
  out->fixed_4000 = word & kTypeFixed4000;
  out->banked_ram = word & kTypeBankedRam;
  out->pokey_450 = word & kTypePokey450;
  out->pokey_440 = word & kTypePokey440;
  out->ym2151 = word & kTypeYm2151;
  out->bankset = word & kTypeBankset;
  out->pokey_800 = word & kTypePokey800;
  if (word & kTypeActivision)
    out->mapper = kMapperActivision;
  else if (word & kTypeAbsolute)
    out->mapper = kMapperAbsolute;
  else if (word & kTypeSuperGame)
    out->mapper = kMapperSuperGame;
  if (word & kTypeSouper) refuse(out, kTypeSouper, "SOUPER");
  if (word & kTypeMirrorRam) refuse(out, kTypeMirrorRam, "mirror RAM at 4000");
  if (word & kTypeHaltRam) refuse(out, kTypeHaltRam, "halt-banked RAM at 4000");
}

// Version 4: the mapper, its options, the audio and the interrupt bytes.
void read_v4_fields(const uint8_t* header, CartHeader* out) {
  const uint8_t mapper = header[64];
  const uint8_t options = header[65];
  const uint8_t audio = header[67];
  const uint8_t ram_option = options & 0x07;
  out->bankset = options & 0x80;
  switch (mapper) {
    case 0: out->mapper = kMapperFlat; break;
    case 1: out->mapper = kMapperSuperGame; break;
    case 2: out->mapper = kMapperActivision; break;
    case 3: out->mapper = kMapperAbsolute; break;
    case 4: refuse(out, mapper, "SOUPER"); break;
    default: refuse(out, mapper, "unknown mapper"); break;
  }
  if (out->mapper == kMapperFlat || out->mapper == kMapperSuperGame) {
    switch (ram_option) {
      case 1: out->ram_4000 = true; break;
      case 2: refuse(out, mapper, "mirror RAM at 4000"); break;
      case 3: refuse(out, mapper, "halt-banked RAM at 4000"); break;
      case 4: out->rom_4000 = true; break;
      case 5: out->fixed_4000 = true; break;
      case 6: out->banked_ram = true; break;
      default: break;
    }
  }
  switch (audio & 0x07) {
    case 1: out->pokey_440 = true; break;
    case 2: out->pokey_450 = true; break;
    case 3: out->pokey_440 = out->pokey_450 = true; break;
    case 4: out->pokey_800 = true; break;
    case 5: out->pokey_4000 = true; break;
    default: break;
  }
  out->ym2151 = audio & 0x08;
  out->pokey_irq = header[69] & 0x01;
  out->ym2151_irq = header[69] & 0x04;
}

// Printable characters up to the first zero, without trailing spaces.
void trim_title(const uint8_t* field, char* title) {
  int length = 0;
  for (int i = 0; i < 32 && field[i] != 0; ++i)
    title[length++] = field[i] >= 0x20 && field[i] < 0x7F ? static_cast<char>(field[i]) : ' ';
  while (length > 0 && title[length - 1] == ' ') --length;
  title[length] = '\0';
}

// ---- mapping ----

bool in_image() { return cart_slot.header.mapper == kMapperFlat; }

void map_identity() {
  for (int p = 0; p < kPages; ++p) {
    cart_slot.cpu_page[p] = memory + p * kPage;
    cart_slot.maria_page[p] = cart_slot.cpu_page[p];
    write_page[p] = nullptr;
  }
}

// Points pages [first, first + count) of a table at `count` pages of `from`.
void map_pages(uint8_t** table, int first, int count, uint8_t* from) {
  for (int i = 0; i < count; ++i) table[first + i] = from + i * kPage;
}

void map_both(int first, int count, uint8_t* cpu_from, uint8_t* maria_from) {
  map_pages(cart_slot.cpu_page, first, count, cpu_from);
  map_pages(cart_slot.maria_page, first, count, maria_from);
}

uint8_t* cpu_rom(size_t offset) { return rom.data() + cpu_set + offset; }
uint8_t* maria_rom(size_t offset) { return rom.data() + maria_set + offset; }

void map_ram_4000() {
  uint8_t* block = ram + (cart_slot.header.banked_ram ? cart_slot.ram_bank * kBank : 0);
  map_both(kFirstCartPage, kPagesPerBank, block, block);
  map_pages(write_page, kFirstCartPage, kPagesPerBank, block);
}

void map_supergame_window() {
  const size_t first_bank = cart_slot.header.rom_4000 ? kBank : 0;
  const size_t window = first_bank + static_cast<size_t>(cart_slot.bank % banks) * kBank;
  map_both(kWindowPage, kPagesPerBank, cpu_rom(window), maria_rom(window));
}

void map_supergame() {
  const size_t first_bank = cart_slot.header.rom_4000 ? kBank : 0;
  const size_t fixed = first_bank + static_cast<size_t>(banks - 1) * kBank;
  map_supergame_window();
  map_both(kFixedPage, kPagesPerBank, cpu_rom(fixed), maria_rom(fixed));
  if (cart_slot.header.ram_4000 || cart_slot.header.banked_ram) {
    map_ram_4000();
  } else if (cart_slot.header.rom_4000) {
    map_both(kFirstCartPage, kPagesPerBank, cpu_rom(0), maria_rom(0));
  } else if (banks >= 2) {
    // The second-to-last bank, whether the header says so or the 0x4000
    // range is left unconnected (where no program reads anything).
    const size_t second_last = first_bank + static_cast<size_t>(banks - 2) * kBank;
    map_both(kFirstCartPage, kPagesPerBank, cpu_rom(second_last), maria_rom(second_last));
  }
}

// Activision: sixteen 8 KB blocks; a 16 KB window at 0xA000-0xDFFF and four
// fixed 8 KB blocks around it.
void map_activision_window() {
  const size_t window = static_cast<size_t>(cart_slot.bank & 7) * kBank;
  map_both(0xA, kPagesPerBank, cpu_rom(window), maria_rom(window));
}

void map_activision() {
  constexpr size_t kBlock = 8192;
  struct Fixed {
    int page;
    int block;
  };
  constexpr Fixed kFixed[] = {{0x4, 13}, {0x6, 12}, {0x8, 15}, {0xE, 7}};
  for (const Fixed& f : kFixed) map_both(f.page, 2, cpu_rom(f.block * kBlock), maria_rom(f.block * kBlock));
  map_activision_window();
}

// Absolute: banks 0 and 1 at 0x4000, the image's last 32 KB at 0x8000.
void map_absolute_window() {
  const size_t window = static_cast<size_t>(cart_slot.bank & 1) * kBank;
  map_both(kFirstCartPage, kPagesPerBank, cpu_rom(window), maria_rom(window));
}

void map_absolute() {
  map_absolute_window();
  map_both(kWindowPage, 2 * kPagesPerBank, cpu_rom(2 * kBank), maria_rom(2 * kBank));
}

void map_bios() {
  if (cart_slot.bios_size == kBiosLarge)
    map_both(kFixedPage, kPagesPerBank, bios, bios);
  else
    map_both(kPages - 1, 1, bios_f000, bios_f000);
}

// The 4 KB BIOS over a plain image is copied in and out of the image, as
// the switch always did; everything else switches by pages.
bool copies_top_page() { return in_image() && cart_slot.bios_size != kBiosLarge; }

// RAM from outside the cartridge covers its pages for the CPU and MARIA
// alike, and takes the CPU's writes there.
void map_overlays() {
  for (int p = 0; p < kPages; ++p) {
    if (overlay_page[p] == nullptr) continue;
    map_both(p, 1, overlay_page[p], overlay_page[p]);
    write_page[p] = overlay_page[p];
  }
}

bool any_overlay() {
  for (uint8_t* page : overlay_page)
    if (page != nullptr) return true;
  return false;
}

void remap() {
  map_identity();
  if (in_image()) {
    if (cart_slot.header.ram_4000) map_pages(write_page, kFirstCartPage, kPagesPerBank, memory + 0x4000);
  } else {
    // Every page nothing answers in reads the one floating-bus page.
    for (int p = kFirstCartPage; p < kPages; ++p) map_both(p, 1, open_bus, open_bus);
    switch (cart_slot.header.mapper) {
      case kMapperSuperGame: map_supergame(); break;
      case kMapperActivision: map_activision(); break;
      case kMapperAbsolute: map_absolute(); break;
      default: break;
    }
  }
  // A BIOS copied into the image is already in its top page.
  if (cart_slot.bios_on && !copies_top_page()) map_bios();
  map_overlays();
}

// A bank write moves only the scheme's window (and, with two RAM banks, the
// RAM at 0x4000); the BIOS, when in, stays over whatever the window covers.
void switch_bank() {
  switch (cart_slot.header.mapper) {
    case kMapperSuperGame:
      map_supergame_window();
      if (cart_slot.header.banked_ram) map_ram_4000();
      break;
    case kMapperActivision: map_activision_window(); break;
    case kMapperAbsolute: map_absolute_window(); break;
    default: break;
  }
  if (cart_slot.bios_on) map_bios();
  map_overlays();
}


size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Copies `bytes` of ROM into `rom`, padded at the front so that the image
// ends at the end of its last bank, where the vectors are.
void store_rom(const uint8_t* data, size_t bytes, size_t padded) {
  rom.assign(padded, 0xFF);
  std::memcpy(rom.data() + (padded - bytes), data, bytes);
}

// Appends printf-style text to the loader's report.
void say(std::string* report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(std::string* report, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  report->append(text);
}

void say_size(std::string* report, const char* what, size_t bytes) {
  if (bytes % 1024 == 0)
    say(report, "%s %zu KB", what, bytes / 1024);
  else
    say(report, "%s %zu bytes", what, bytes);
}

// Lays the ROM out for the banked schemes. Returns false after a message.
bool load_banked(const uint8_t* data, size_t bytes, std::string* report) {
  const CartHeader& h = cart_slot.header;
  size_t set_bytes = bytes;
  if (h.bankset) set_bytes = round_up(bytes, 2 * kBank) / 2;
  if (h.mapper == kMapperActivision) set_bytes = kActivisionBytes;
  if (h.mapper == kMapperAbsolute) set_bytes = kAbsoluteBytes;
  set_bytes = round_up(set_bytes, kBank);
  const size_t sets = h.bankset ? 2 : 1;
  if (bytes > set_bytes * sets) {
    say_size(report, "Cartridge ROM of", bytes);
    say_size(report, " is more than this scheme maps:", set_bytes * sets);
    say(report, "\n");
    return false;
  }
  const int set_banks = static_cast<int>(set_bytes / kBank) - (h.rom_4000 ? 1 : 0);
  if (set_banks < 1) {
    say(report, "Cartridge ROM is too small for its banks\n");
    return false;
  }
  store_rom(data, bytes, set_bytes * sets);
  cpu_set = 0;
  maria_set = h.bankset ? set_bytes : 0;
  banks = set_banks;
  return true;
}

void load_flat(const uint8_t* data, size_t bytes) {
  rom.clear();
  banks = 0;
  flat_bytes = bytes;
  std::memcpy(memory + (0x10000 - bytes), data, bytes);
  std::memcpy(cart_f000, memory + 0xF000, kPage);
  ++top_page_copies;
}

const char* controller_name(uint8_t code) {
  static const char* const kNames[] = {
      "none",       "joystick",        "light gun",   "paddles",        "trak-ball",
      "2600 joystick", "driving controller", "keypad", "ST mouse",     "Amiga mouse",
      "AtariVox",   "SNES adaptor",    "Mega7800",
  };
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown controller";
}

void append(char* text, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void append(char* text, size_t capacity, const char* format, ...) {
  const size_t used = std::strlen(text);
  if (used + 1 >= capacity) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, capacity - used, format, args);
  va_end(args);
}

// 64-bit FNV-1a: states and recordings name the cartridge they belong to by it.
uint64_t image_hash(const uint8_t* image, size_t size) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ image[i]) * 0x100000001B3ull;
  return hash;
}

}  // namespace

bool cart_parse_header(const uint8_t* header, CartHeader* out) {
  *out = CartHeader{};
  if (std::memcmp(header + 1, "ATARI7800", 9) != 0) return false;
  out->version = header[0];
  trim_title(header + 17, out->title);
  out->rom_size = big_endian(header + 49, 4);
  out->type_word = static_cast<uint16_t>(big_endian(header + 53, 2));
  out->mapper = kMapperFlat;
  out->v4_fields = out->version >= 4 && header[64] != kUnfilled;
  if (out->v4_fields)
    read_v4_fields(header, out);
  else if (out->type_word != 0xFFFF)
    read_type_word(out->type_word, out);
  if (!out->v4_fields && out->version == 3 && header[62] != kUnfilled)
    out->pokey_irq = header[62] & 0x13;
  if (!out->v4_fields && out->version == 3 && header[62] != kUnfilled)
    out->ym2151_irq = header[62] & 0x08;
  for (int port = 0; port < 2; ++port) {
    const uint8_t code = header[55 + port];
    out->controller[port] = code == kUnfilled ? kControllerJoystick : code;
  }
  if (header[57] != kUnfilled) out->pal = header[57] & 0x01;
  if (header[58] != kUnfilled) {
    out->high_score_cart = header[58] & 0x01;
    out->savekey = header[58] & 0x02;
  }
  if (out->version >= 3 && header[63] != kUnfilled) out->xm = header[63] & 0x01;
  return true;
}

namespace {

constexpr const char* kNotEmulated = ": not emulated";

// Joysticks (the console's own and the older one-button kind), paddles, a
// light gun, or nothing plugged in.
bool controller_built(uint8_t code) {
  return code == kControllerNone || code == kControllerJoystick || code == kControllerPaddles ||
         code == kController2600Joystick || code == kControllerLightGun;
}

const char* unless_built(bool built) { return built ? "" : kNotEmulated; }

// An AtariVox on the right port is built as its EEPROM, the SaveKey; its
// speech chip is not.
const char* right_port_note(uint8_t code) {
  return code == kControllerAtariVox ? ": speech not emulated" : unless_built(controller_built(code));
}

}  // namespace

void cart_describe(const CartHeader& h, size_t rom_bytes, char* text, size_t capacity) {
  if (capacity == 0) return;
  text[0] = '\0';
  if (rom_bytes % 1024 == 0)
    append(text, capacity, "%zu KB", rom_bytes / 1024);
  else
    append(text, capacity, "%zu bytes", rom_bytes);
  static const char* const kMapperNames[] = {"", " SuperGame", " Activision", " Absolute"};
  append(text, capacity, "%s", kMapperNames[h.mapper]);
  if (h.bankset) append(text, capacity, " bankset");
  if (h.banked_ram)
    append(text, capacity, ", banked RAM at 4000");
  else if (h.ram_4000)
    append(text, capacity, ", RAM at 4000");
  else if (h.rom_4000)
    append(text, capacity, ", ROM at 4000");
  else if (h.fixed_4000)
    append(text, capacity, ", second-to-last bank at 4000");
  if (h.pokey_4000) append(text, capacity, ", POKEY at 4000");
  if (h.pokey_440) append(text, capacity, ", POKEY at 440");
  if (h.pokey_450) append(text, capacity, ", POKEY at 450");
  if (h.pokey_800) append(text, capacity, ", POKEY at 800");
  if (h.ym2151) append(text, capacity, ", YM2151 at 460");
  append(text, capacity, "%s", h.pal ? ", PAL" : ", NTSC");
  if (h.controller[0] == h.controller[1]) {
    if (h.controller[0] == kControllerJoystick)
      append(text, capacity, ", joysticks");
    else if (h.controller[0] == kControllerNone)
      append(text, capacity, ", no controllers");
    else
      append(text, capacity, ", %s on both ports%s", controller_name(h.controller[0]),
             unless_built(controller_built(h.controller[0])));
  } else {
    append(text, capacity, ", left %s%s", controller_name(h.controller[0]),
           unless_built(controller_built(h.controller[0])));
    append(text, capacity, ", right %s%s", controller_name(h.controller[1]), right_port_note(h.controller[1]));
  }
  if (h.high_score_cart) append(text, capacity, ", High Score Cart");
  if (h.savekey) append(text, capacity, ", SaveKey");
  if (h.xm) append(text, capacity, ", XM");
}

std::string cart_missing_devices(const CartHeader& h) {
  std::string names;
  const auto add = [&names](const char* name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  for (int port = 0; port < 2; ++port) {
    const uint8_t code = h.controller[port];
    if (port == 1 && code == kControllerAtariVox && code != h.controller[0])
      add("AtariVox speech");
    else if (!controller_built(code) && !(port == 1 && code == h.controller[0]))
      add(controller_name(code));
  }
  return names;
}

int cart_load_bios(const uint8_t* image, size_t size, std::string* report) {
  if (size != kBiosSmall && size != kBiosLarge) {
    say(report, "Error loading 7800.rom: a BIOS image holds 4 KB or 16 KB, this one %zu bytes\n",
                size);
    return 1;
  }
  std::memcpy(bios + (kBiosLarge - size), image, size);
  std::memcpy(bios_f000, image + size - kPage, kPage);
  cart_slot.bios_size = size;
  return 0;
}

int cart_load(const uint8_t* image, size_t size, std::string* report) {
  CartHeader header;
  if (size < static_cast<size_t>(kCartHeaderBytes) || !cart_parse_header(image, &header)) {
    say(report, "Kestrel 7800 - Cart does not have a valid header\n");
    return 1;
  }
  if (header.refused_name != nullptr) {
    if (header.v4_fields)
      say(report, "Cartridge mapper %u (%s) is not supported\n", header.refused_bits,
                  header.refused_name);
    else
      say(report, "Cartridge type 0x%04X (%s) is not supported\n", header.refused_bits,
                  header.refused_name);
    return 1;
  }
  const size_t bytes = size - kCartHeaderBytes;
  const uint8_t* data = image + kCartHeaderBytes;
  if (header.rom_size == 0 || header.rom_size > kCartImageMax) {
    say(report, "Cartridge header gives a ROM size of %u bytes, which no cartridge holds\n",
                header.rom_size);
    return 1;
  }
  if (bytes == 0) {
    say(report, "Cartridge image holds no ROM after its header\n");
    return 1;
  }
  if (header.mapper == kMapperFlat && bytes > kFlatMax) {
    say_size(report, "Cartridge ROM of", bytes);
    say(report, " does not fit in 48 KB and its header names no bank switching\n");
    return 1;
  }
  if (header.rom_size != bytes) {
    say_size(report, "Cartridge header gives", header.rom_size);
    say_size(report, ", the file holds", bytes);
    say(report, ": using what the file holds\n");
  }
  const CartHeader previous = cart_slot.header;
  cart_slot.header = header;
  if (header.mapper == kMapperFlat) {
    load_flat(data, bytes);
  } else if (!load_banked(data, bytes, report)) {
    cart_slot.header = previous;
    return 1;
  }
  cart_slot.bank = 0;
  cart_slot.ram_bank = 0;
  std::memset(ram, 0, sizeof ram);
  cart_slot.image_hash = image_hash(image, size);
  // The cartridge's own pages first: the RAM a plain image carries at 0x4000
  // takes writes even where the BIOS goes in by copying.
  remap();
  cart_select_bios(true);
  cart_slot.in_memory = copies_top_page() && !any_overlay();
  m6502_set_pages(cart_cpu_pages());
  char summary[256];
  cart_describe(cart_slot.header, bytes, summary, sizeof summary);
  say(report, "   %s\n", summary);
  return 0;
}

bool cart_image_page_fixed(int page) {
  if (page < kFirstCartPage) return false;
  if (page == kPages - 1) return !copies_top_page();
  return !(in_image() && cart_slot.header.ram_4000 && page < kFirstCartPage + kPagesPerBank);
}

uint64_t cart_top_page_copies() { return top_page_copies; }

bool cart_holds_memory(uint16_t address) {
  const size_t bios_start = 0x10000 - cart_slot.bios_size;
  if (cart_slot.bios_on && cart_slot.bios_size != 0 && address >= bios_start) return true;
  if (overlay_page[address >> 12] != nullptr) return true;
  if (!in_image()) return cart_slot.cpu_page[address >> 12] != open_bus;
  if (cart_slot.header.ram_4000 && address < 0x8000) return true;
  return address >= 0x10000 - flat_bytes;
}

uint8_t* const* cart_cpu_pages() { return cart_slot.in_memory ? nullptr : cart_slot.cpu_page; }

void cart_reset() {
  cart_slot.header = CartHeader{};
  rom.clear();
  banks = 0;
  flat_bytes = 0;
  cart_slot.bank = 0;
  cart_slot.ram_bank = 0;
  cart_slot.bios_on = 1;
  cart_slot.bios_size = 0;
  cart_slot.image_hash = 0;
  cart_slot.in_memory = true;
  std::memset(overlay_page, 0, sizeof overlay_page);
  std::memset(open_bus, 0xFF, sizeof open_bus);
  map_identity();
}

void cart_overlay_pages(uint8_t* const pages[16]) {
  if (std::memcmp(overlay_page, pages, sizeof overlay_page) == 0) return;
  std::memcpy(overlay_page, pages, sizeof overlay_page);
  // The image's own pages come back from the mapping the cartridge makes.
  remap();
  cart_slot.in_memory = copies_top_page() && !any_overlay();
  m6502_set_pages(cart_cpu_pages());
}

void cart_select_bios(bool bios_in) {
  cart_slot.bios_on = bios_in;
  if (copies_top_page()) {
    std::memcpy(memory + 0xF000, bios_in ? bios_f000 : cart_f000, kPage);
    ++top_page_copies;
    return;
  }
  remap();
}

void cart_write(uint16_t address, uint8_t data) {
  const int page = address >> 12;
  if (uint8_t* block = write_page[page]) block[address & 0xFFF] = data;
  switch (cart_slot.header.mapper) {
    case kMapperSuperGame:
      if (page >= kWindowPage && page < kFixedPage) {
        cart_slot.bank = cart_slot.header.banked_ram ? data & 0x1F : data;
        if (cart_slot.header.banked_ram) cart_slot.ram_bank = (data >> 5) & 1;
        switch_bank();
      }
      break;
    case kMapperActivision:
      if ((address & 0xFFF0) == 0xFF80) {
        cart_slot.bank = address & 7;
        switch_bank();
      }
      break;
    case kMapperAbsolute:
      if (address == 0x8000 && (data & 0x03) != 0) {
        cart_slot.bank = (data & 0x01) ? 0 : 1;
        switch_bank();
      }
      break;
    default:
      break;
  }
}

void cart_describe_banks(char* text, size_t capacity) {
  const CartHeader& h = cart_slot.header;
  switch (h.mapper) {
    case kMapperSuperGame:
      std::snprintf(text, capacity, "bank %d of %d at 8000%s", cart_slot.bank % banks, banks,
                    h.banked_ram ? (cart_slot.ram_bank ? ", RAM bank 1" : ", RAM bank 0") : "");
      break;
    case kMapperActivision:
      std::snprintf(text, capacity, "bank %d of 8 at A000", cart_slot.bank & 7);
      break;
    case kMapperAbsolute:
      std::snprintf(text, capacity, "bank %d of 2 at 4000", cart_slot.bank & 1);
      break;
    default:
      std::snprintf(text, capacity, "no bank switching");
      break;
  }
  const size_t used = std::strlen(text);
  if (used < capacity)
    std::snprintf(text + used, capacity - used, cart_slot.bios_on ? ", BIOS in" : ", BIOS out");
}

void cart_state(StateIo* io) {
  if (!state_section(io, "CART")) return;
  state_field(io, &cart_slot.bank);
  state_field(io, &cart_slot.ram_bank);
  state_field(io, &cart_slot.bios_on);
  // Only the SuperGame scheme maps the RAM; without it nothing writes there.
  const bool ram_mapped = cart_slot.header.mapper == kMapperSuperGame &&
                          (cart_slot.header.ram_4000 || cart_slot.header.banked_ram);
  if (!ram_mapped) state_stamp_next(io, cart_slot.image_hash | 1);
  state_field(io, &ram);
  if (!state_loading(io)) {
    state_section_end(io);
    return;
  }
  // The bank is a byte written to the cartridge; the RAM bank picks a block
  // of the RAM by multiplying, and only 0 and 1 exist. A state refused here
  // is put back whole, banks mapped, by the caller.
  if (cart_slot.bank < 0 || cart_slot.bank > 0xFF || cart_slot.ram_bank < 0 || cart_slot.ram_bank > 1 ||
      cart_slot.bios_on < 0 || cart_slot.bios_on > 1)
    state_io_reject(io);
  if (!state_section_end(io)) return;
  // The image's top page comes back with the image itself.
  if (!copies_top_page()) remap();
}
