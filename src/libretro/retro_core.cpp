#include "libretro/retro_core.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libretro.h"
#include "hsc/hsc.h"
#include "libretro/builtin_bios.h"
#include "libretro/builtin_hsc_rom.h"
#include "libretro/retro_options.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/sound_mix.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "maria/palette.h"
#include "savekey/savekey.h"
#include "state/state_io.h"

namespace {

constexpr int kFullRowsNtsc = 243;
constexpr int kFullRowsPal = 293;
constexpr int kMaxRows = kFullRowsPal;
constexpr int kStandaloneTopLine = 32;  // the desktop program's first line of its 200-line view
constexpr int kRamStart = 0x1800;       // the console's two 2 KB RAM chips, 0x1800-0x27FF
constexpr size_t kRamSize = 0x1000;

// The serialized state: our own header, then the machine's sections, then
// zeros up to the size the frontend was given.
constexpr char kStateMagic[8] = {'K', '7', '8', '0', '0', 'L', 'R', 0x1A};
// 2: the light gun in the controls' section; 3: the SaveKey's and the High Score Cartridge's sections;
// 4: the sound mix's section.
constexpr uint32_t kStateVersion = 4;
constexpr size_t kStateHeader = 32;          // magic, version, cartridge hash, sample carry, length, CRC
constexpr size_t kStateRoom = 64 * 1024;     // beyond the state at power-on, for what may grow

// What each port can hold, as the frontend offers it. The frontend's own
// default, the plain RetroPad, is Automatic: the controllers the cartridge
// header names, so that a paddle game gets its paddles without a setting.
constexpr unsigned kDeviceAutomatic = RETRO_DEVICE_JOYPAD;
constexpr unsigned kDeviceJoystick = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
constexpr unsigned kDevicePaddles = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 0);
constexpr unsigned kDeviceLightGun = RETRO_DEVICE_LIGHTGUN;
constexpr int kLightGunScreenSpan = 0xFFFE;  // the frontend's screen, -0x7FFF to 0x7FFF either way

struct RetroCore {
  retro_environment_t environ_cb = nullptr;
  retro_video_refresh_t video_cb = nullptr;
  retro_audio_sample_t audio_cb = nullptr;
  retro_audio_sample_batch_t audio_batch_cb = nullptr;
  retro_input_poll_t input_poll_cb = nullptr;
  retro_input_state_t input_state_cb = nullptr;
  retro_log_printf_t log_cb = nullptr;
  bool loaded = false;
  RetroOptions options;
  std::vector<uint32_t> picture = std::vector<uint32_t>(kMariaWidth * kMaxRows);
  std::vector<int16_t> sound;
  std::vector<int16_t> stereo;
  FrameSampleClock sound_clock = console_sample_clock(false);  // the frames' samples, at the console's rate
  bool toggle_held[kControllers] = {};   // L and R, so that a press turns a switch once
  unsigned port_device[kControllers] = {kDeviceAutomatic, kDeviceAutomatic};
  std::vector<uint8_t> power_on_state;   // what retro_reset goes back to
  size_t state_size = 0;
  // The battery memories as one block for the frontend's save file: the
  // SaveKey's 32 KB EEPROM, then the High Score Cartridge's 2 KB RAM. The
  // frontend fills it once the game is loaded and reads it when it saves:
  // the devices take it before the first frame and it follows them after
  // every frame that changed them.
  uint8_t save_ram[kSaveKeyBytes + kHscRamBytes] = {};
  bool save_ram_given = false;           // the devices have taken the block
  uint32_t save_ram_changes[2] = {};     // the devices' change counts the block holds
};

RetroCore core;

void say(retro_log_level level, const char* format, ...) {
  if (core.log_cb == nullptr) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  core.log_cb(level, "[k7800] %s\n", line);
}

// The loaders' reports, line by line.
void say_report(retro_log_level level, const std::string& report) {
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(start, end - start);
    const size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos) say(level, "%s", line.c_str() + text);
    start = end + 1;
  }
}

// ---- Boot ROM ----

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The system folder's 7800.rom when the option allows it and the file is a
// boot ROM; else ours.
bool load_bios() {
  std::string report;
  const char* system_dir = nullptr;
  if (core.options.bios == BiosChoice::kAuto &&
      core.environ_cb(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system_dir) && system_dir != nullptr) {
    const std::string path = std::string(system_dir) + "/7800.rom";
    const std::vector<uint8_t> image = read_file(path);
    if (!image.empty()) {
      if (cart_load_bios(image.data(), image.size(), &report) == 0) {
        say(RETRO_LOG_INFO, "Boot ROM %s", path.c_str());
        return true;
      }
      say(RETRO_LOG_WARN, "%s is no boot ROM, using the built-in one", path.c_str());
      say_report(RETRO_LOG_WARN, report);
      report.clear();
    }
  }
  if (cart_load_bios(kBuiltInBios, kBuiltInBiosSize, &report) != 0) {
    say_report(RETRO_LOG_ERROR, report);
    return false;
  }
  say(RETRO_LOG_INFO, "Built-in boot ROM");
  return true;
}

// ---- Picture ----

int full_rows() { return maria.pal ? kFullRowsPal : kFullRowsNtsc; }

int shown_rows() {
  switch (core.options.area) {
    case VisibleArea::kLines240: return 240;
    case VisibleArea::kLines200: return 200;
    default: return full_rows();
  }
}

// The frame's first row shown: the whole display from its first line, or
// the desktop program's views (-modex -top=16 for 240 lines, its default
// for 200), which PAL moves down to the middle of its longer display.
int first_row() {
  switch (core.options.area) {
    case VisibleArea::kLines240: return maria_window_first_row(kMariaFirstScanline);
    case VisibleArea::kLines200: return maria_window_first_row(kStandaloneTopLine);
    default: return kMariaFirstScanline;
  }
}

uint32_t xrgb(const PaletteTable& table, uint8_t colour) {
  return (uint32_t{table[colour][0]} << 16) | (uint32_t{table[colour][1]} << 8) | table[colour][2];
}

// In the colours the options choose, for the TV standard the console runs.
void send_picture() {
  const int top = first_row();
  const int rows = shown_rows();
  palette_choose(core.options.palette);
  const PaletteTable& table = palette_for(maria.pal);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* from = maria_frame[top + y];
    uint32_t* to = core.picture.data() + y * kMariaWidth;
    for (int x = 0; x < kMariaWidth; ++x) to[x] = xrgb(table, from[x]);
  }
  core.video_cb(core.picture.data(), kMariaWidth, static_cast<unsigned>(rows), kMariaWidth * sizeof(uint32_t));
}

retro_game_geometry geometry() {
  retro_game_geometry g{};
  g.base_width = kMariaWidth;
  g.base_height = static_cast<unsigned>(shown_rows());
  g.max_width = kMariaWidth;
  g.max_height = kMaxRows;
  g.aspect_ratio = 4.0f / 3.0f;
  return g;
}

// ---- Sound ----

void send_sound() {
  const unsigned count = frame_sample_count(&core.sound_clock);
  core.sound.resize(count);
  sound_mix_make(core.sound.data(), count);
  core.stereo.resize(2 * size_t{count});
  for (unsigned i = 0; i < count; ++i) core.stereo[2 * i] = core.stereo[2 * i + 1] = core.sound[i];
  for (size_t sent = 0; sent < count;) {
    const size_t took = core.audio_batch_cb(core.stereo.data() + 2 * sent, count - sent);
    if (took == 0) break;  // the frontend takes no more this frame
    sent += took;
  }
}

// ---- Controls ----

bool pad_button(unsigned port, unsigned id) {
  return core.input_state_cb(port, RETRO_DEVICE_JOYPAD, 0, id) != 0;
}

// A signed stick reads -32768 at the left: the pot's far end, slowest to charge.
uint8_t paddle_position(unsigned port, unsigned stick) {
  const int x = core.input_state_cb(port, RETRO_DEVICE_ANALOG, stick, RETRO_DEVICE_ID_ANALOG_X);
  return static_cast<uint8_t>(127 - std::clamp(x / 256, -128, 127));
}

void read_joystick(int n) {
  ControllerInput& c = console_input.controller[n];
  const unsigned port = static_cast<unsigned>(n);
  c.up = pad_button(port, RETRO_DEVICE_ID_JOYPAD_UP);
  c.down = pad_button(port, RETRO_DEVICE_ID_JOYPAD_DOWN);
  c.left = pad_button(port, RETRO_DEVICE_ID_JOYPAD_LEFT);
  c.right = pad_button(port, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  const bool left_button = pad_button(port, RETRO_DEVICE_ID_JOYPAD_B);   // INPT1/INPT3
  const bool right_button = pad_button(port, RETRO_DEVICE_ID_JOYPAD_A);  // INPT0/INPT2
  if (core.options.buttons == ButtonMode::kTogether) {
    c.button[0] = c.button[1] = left_button || right_button;
  } else {
    c.button[1] = left_button;
    c.button[0] = right_button;
  }
}

// A port's pair of paddles on its RetroPad: the left stick turns the first
// paddle and B is its button, the right stick and A the second's.
void read_paddles(int n) {
  ControllerInput& c = console_input.controller[n];
  const unsigned port = static_cast<unsigned>(n);
  c = ControllerInput{};
  console_input.paddle[2 * n] = paddle_position(port, RETRO_DEVICE_INDEX_ANALOG_LEFT);
  console_input.paddle[2 * n + 1] = paddle_position(port, RETRO_DEVICE_INDEX_ANALOG_RIGHT);
  c.button[0] = pad_button(port, RETRO_DEVICE_ID_JOYPAD_B);
  c.button[1] = pad_button(port, RETRO_DEVICE_ID_JOYPAD_A);
}

// The light gun points where the frontend's gun or pointer is on the picture
// it was shown, and its trigger is the port's buttons.
void read_light_gun(int n) {
  ControllerInput& c = console_input.controller[n];
  const unsigned port = static_cast<unsigned>(n);
  const auto gun = [port](unsigned id) { return core.input_state_cb(port, RETRO_DEVICE_LIGHTGUN, 0, id); };
  c = ControllerInput{};
  c.button[0] = gun(RETRO_DEVICE_ID_LIGHTGUN_TRIGGER) != 0;
  if (gun(RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN) != 0) {
    console_input.gun = {kLightGunAway, 0};
    return;
  }
  const int across = std::clamp(gun(RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X) + 0x7FFF, 0, kLightGunScreenSpan);
  const int down = std::clamp(gun(RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y) + 0x7FFF, 0, kLightGunScreenSpan);
  const int x = std::min(across * kMariaWidth / kLightGunScreenSpan, kMariaWidth - 1);
  const int row = std::min(down * shown_rows() / kLightGunScreenSpan, shown_rows() - 1);
  console_input.gun = {static_cast<uint16_t>(x), static_cast<uint16_t>(first_row() + row)};
}

void read_switches() {
  console_input.select = pad_button(0, RETRO_DEVICE_ID_JOYPAD_SELECT);
  console_input.reset = pad_button(0, RETRO_DEVICE_ID_JOYPAD_START);
  console_input.pause = pad_button(0, RETRO_DEVICE_ID_JOYPAD_X);
  const unsigned toggles[kControllers] = {RETRO_DEVICE_ID_JOYPAD_L, RETRO_DEVICE_ID_JOYPAD_R};
  for (int n = 0; n < kControllers; ++n) {
    const bool held = pad_button(0, toggles[n]);
    if (held && !core.toggle_held[n]) console_input.difficulty_b[n] = !console_input.difficulty_b[n];
    core.toggle_held[n] = held;
  }
}

void read_controls() {
  core.input_poll_cb();
  for (int n = 0; n < kControllers; ++n) {
    if (input_port_holds_light_gun(console_input, n)) {
      read_light_gun(n);
    } else if (console_input.paddles[n]) {
      read_paddles(n);
    } else {
      read_joystick(n);
    }
  }
  read_switches();
}

void describe_controls() {
  static const retro_input_descriptor descriptors[] = {
#define K7800_PAD(port)                                                                 \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},                      \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},                  \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},                  \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},                \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Left button (fire)"},       \
  {port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Right button"},             \
  {port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "First paddle"}, \
  {port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, "Second paddle"}, \
  {port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, "Light gun trigger"}
      K7800_PAD(0), K7800_PAD(1),
#undef K7800_PAD
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Select"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Reset"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Pause"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Left difficulty (toggle)"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Right difficulty (toggle)"},
      {0, 0, 0, 0, nullptr},
  };
  core.environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
}

void declare_port_devices() {
  static const retro_controller_description devices[] = {
      {"Automatic", kDeviceAutomatic},
      {"Joystick", kDeviceJoystick},
      {"Paddles", kDevicePaddles},
      {"Light gun", kDeviceLightGun},
  };
  static const retro_controller_info ports[] = {
      {devices, static_cast<unsigned>(std::size(devices))},
      {devices, static_cast<unsigned>(std::size(devices))},
      {nullptr, 0},
  };
  core.environ_cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(ports));
}

// The controller code of what the frontend's port `n` holds: its choice, or
// the header's.
uint8_t port_controller(int n) {
  switch (core.port_device[n]) {
    case kDevicePaddles: return kControllerPaddles;
    case kDeviceJoystick: return kControllerJoystick;
    case kDeviceLightGun: return kControllerLightGun;
    default: return cart_slot.header.controller[n];
  }
}

// The machine's ports hold what the frontend's ports say. States and the
// power-on state carry the ports as they were; the frontend's choice wins.
void connect_controllers() {
  const uint8_t codes[kControllers] = {port_controller(0), port_controller(1)};
  const LightGunAim aim = console_input.gun;
  const uint8_t gun_port = console_input.light_gun_port;
  input_connect_header_controllers(&console_input, codes);
  if (console_input.light_gun_port == gun_port) console_input.gun = aim;
}

// ---- States ----



std::vector<uint8_t> machine_state_bytes() {
  StateWriter writer;
  machine_save_state(&writer, true);
  return std::move(writer.bytes);
}

// The state in `out`, `size` bytes, padded with zeros; false when it does
// not fit.
bool write_state(uint8_t* out, size_t size) {
  const std::vector<uint8_t> sections = machine_state_bytes();
  if (size < kStateHeader + sections.size()) return false;
  std::memcpy(out, kStateMagic, sizeof kStateMagic);
  state_put_le(out + 8, kStateVersion, 4);
  state_put_le(out + 12, cart_slot.image_hash, 8);
  state_put_le(out + 20, core.sound_clock.rest, 4);
  state_put_le(out + 24, sections.size(), 4);
  state_put_le(out + 28, state_crc32(sections.data(), sections.size()), 4);
  std::memcpy(out + kStateHeader, sections.data(), sections.size());
  std::fill(out + kStateHeader + sections.size(), out + size, uint8_t{0});
  return true;
}

// Everything is checked before the machine changes: a buffer that is no
// state of ours, of another cartridge, cut short or damaged changes nothing.
bool read_state(const uint8_t* data, size_t size) {
  if (size < kStateHeader || std::memcmp(data, kStateMagic, sizeof kStateMagic) != 0) return false;
  if (state_get_le(data + 8, 4) != kStateVersion || state_get_le(data + 12, 8) != cart_slot.image_hash) return false;
  const uint64_t carry = state_get_le(data + 20, 4);
  const uint64_t length = state_get_le(data + 24, 4);
  if (length > size - kStateHeader || carry >= core.sound_clock.frames_per_second.num) return false;
  const uint8_t* sections = data + kStateHeader;
  if (state_get_le(data + 28, 4) != state_crc32(sections, length)) return false;
  if (!machine_load_state(sections, length)) return false;
  connect_controllers();
  core.sound_clock.rest = carry;
  return true;
}

// ---- Battery memories ----

void save_ram_from_devices() {
  std::memcpy(core.save_ram, savekey.eeprom, kSaveKeyBytes);
  std::memcpy(core.save_ram + kSaveKeyBytes, hsc.ram, kHscRamBytes);
  core.save_ram_changes[0] = savekey.changes;
  core.save_ram_changes[1] = hsc.changes;
}

void save_ram_to_devices() {
  std::memcpy(savekey.eeprom, core.save_ram, kSaveKeyBytes);
  std::memcpy(hsc.ram, core.save_ram + kSaveKeyBytes, kHscRamBytes);
}

void follow_devices() {
  if (savekey.changes != core.save_ram_changes[0] || hsc.changes != core.save_ram_changes[1])
    save_ram_from_devices();
}

bool save_devices_plugged() { return core.loaded && (savekey.fitted || hsc.fitted); }

// A dump of the original ROM in the system folder, else our own.
void load_hsc_rom() {
  const char* system_dir = nullptr;
  if (core.environ_cb(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system_dir) && system_dir != nullptr) {
    const std::string path = std::string(system_dir) + "/hsc.rom";
    const std::vector<uint8_t> image = read_file(path);
    if (!image.empty() && hsc_load_rom(image.data(), image.size())) {
      say(RETRO_LOG_INFO, "High Score Cart ROM %s", path.c_str());
      return;
    }
    if (!image.empty()) say(RETRO_LOG_WARN, "%s holds %zu bytes, not 4096: using our own", path.c_str(), image.size());
  }
  hsc_load_rom(kBuiltInHscRom, kBuiltInHscRomSize);
}

// Both devices as the header and port 2 suggest, blank until the frontend
// gives its save file.
void plug_in_save_devices() {
  if (hsc_wanted(cart_slot.header, kDeviceAuto)) load_hsc_rom();
  map_save_devices(cart_slot.header, kDeviceAuto, kDeviceAuto);
  savekey_erase();
  std::memset(hsc.ram, 0, kHscRamBytes);
  save_ram_from_devices();
  core.save_ram_given = false;
}

// ---- The machine ----

// The console is the one the option names, else the one the header names;
// the machine reads the header's when it powers on.
void choose_tv_standard() {
  if (core.options.tv == TvStandard::kAuto) return;
  cart_slot.header.pal = core.options.tv == TvStandard::kPal;
  say(RETRO_LOG_INFO, "%s console, by the core option", cart_slot.header.pal ? "PAL" : "NTSC");
}

bool start_machine(const uint8_t* image, size_t size) {
  if (init_7800() != 0) {
    say(RETRO_LOG_ERROR, "No memory for the machine");
    return false;
  }
  console_input = ConsoleInput{};
  console_input.difficulty_b[0] = core.options.difficulty_b[0];
  console_input.difficulty_b[1] = core.options.difficulty_b[1];
  std::string report;
  if (!load_bios()) return false;
  if (cart_load(image, size, &report) != 0) {
    say_report(RETRO_LOG_ERROR, report);
    return false;
  }
  say_report(RETRO_LOG_INFO, report);
  map_cart_devices(cart_slot.header);
  plug_in_save_devices();
  choose_tv_standard();
  maria.pal = cart_slot.header.pal;
  connect_controllers();
  sound_mix_set_rates();
  frame_loop_host = FrameLoopHost{};
  input_sampler = nullptr;
  machine_power_on();
  core.sound_clock = console_sample_clock(maria.pal);
  return true;
}

// A headerless image would start as garbage: say so instead.
bool has_a78_header(const uint8_t* image, size_t size) {
  CartHeader header{};
  return image != nullptr && size >= static_cast<size_t>(kCartHeaderBytes) && cart_parse_header(image, &header);
}

void apply_options() {
  const VisibleArea before = core.options.area;
  const RetroOptions read = retro_options_read(core.environ_cb);
  core.options.bios = read.bios;
  core.options.area = read.area;
  core.options.difficulty_b[0] = read.difficulty_b[0];
  core.options.difficulty_b[1] = read.difficulty_b[1];
  core.options.tv = read.tv;
  core.options.buttons = read.buttons;
  core.options.palette = read.palette;
  if (core.loaded && core.options.area != before) {
    retro_game_geometry g = geometry();
    core.environ_cb(RETRO_ENVIRONMENT_SET_GEOMETRY, &g);
  }
}

}  // namespace

double retro_true_fps(bool pal) { return rate_value(console_frame_rate(pal)); }

double retro_sample_rate() { return kSoundRate; }

extern "C" {

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
  core.environ_cb = cb;
  retro_log_callback logging{};
  core.log_cb = cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
  retro_options_declare(cb);
  declare_port_devices();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { core.video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) { core.audio_cb = cb; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { core.audio_batch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { core.input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { core.input_state_cb = cb; }
// Takes effect at once, and stays for the games loaded after.
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  if (port >= static_cast<unsigned>(kControllers)) return;
  core.port_device[port] = device;
  if (core.loaded) connect_controllers();
}

RETRO_API void retro_init() {}

RETRO_API void retro_deinit() {
  if (memory != nullptr) close_7800();
  core.loaded = false;
  std::fill(std::begin(core.port_device), std::end(core.port_device), kDeviceAutomatic);
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  std::memset(info, 0, sizeof *info);
  info->library_name = "Kestrel 7800";
  info->library_version = "1.0";
  info->valid_extensions = "a78|bin";
  info->need_fullpath = false;
  info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  info->geometry = geometry();
  info->timing.fps = retro_true_fps(maria.pal);
  info->timing.sample_rate = retro_sample_rate();
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  if (game == nullptr || !has_a78_header(static_cast<const uint8_t*>(game->data), game->size)) {
    say(RETRO_LOG_ERROR, "Not a .a78 image: it needs the 128-byte header that starts with ATARI7800");
    return false;
  }
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!core.environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    say(RETRO_LOG_ERROR, "The frontend cannot show XRGB8888");
    return false;
  }
  apply_options();
  if (!start_machine(static_cast<const uint8_t*>(game->data), game->size)) return false;
  describe_controls();
  core.power_on_state = machine_state_bytes();
  core.state_size = kStateHeader + core.power_on_state.size() + kStateRoom;
  core.loaded = true;
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() {
  if (memory != nullptr) close_7800();
  core.loaded = false;
}

RETRO_API unsigned retro_get_region() { return maria.pal ? RETRO_REGION_PAL : RETRO_REGION_NTSC; }

// The console switched off and on: the machine as it was at power-on, the
// difficulty switches left where the player put them.
RETRO_API void retro_reset() {
  if (!core.loaded) return;
  bool difficulty_b[kControllers];
  std::copy(std::begin(console_input.difficulty_b), std::end(console_input.difficulty_b), difficulty_b);
  machine_load_state(core.power_on_state.data(), core.power_on_state.size());
  std::copy(std::begin(difficulty_b), std::end(difficulty_b), console_input.difficulty_b);
  // The battery memories outlive the power.
  if (core.save_ram_given) save_ram_to_devices();
  connect_controllers();
  core.sound_clock.rest = 0;
}

RETRO_API void retro_run() {
  bool updated = false;
  if (core.environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) apply_options();
  if (!core.save_ram_given) {
    save_ram_to_devices();
    core.save_ram_given = true;
  }
  read_controls();
  run_frame();
  follow_devices();
  send_picture();
  send_sound();
}

RETRO_API size_t retro_serialize_size() { return core.loaded ? core.state_size : 0; }

RETRO_API bool retro_serialize(void* data, size_t size) {
  return core.loaded && write_state(static_cast<uint8_t*>(data), size);
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
  return core.loaded && read_state(static_cast<const uint8_t*>(data), size);
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API void* retro_get_memory_data(unsigned id) {
  if (id == RETRO_MEMORY_SAVE_RAM) return save_devices_plugged() ? core.save_ram : nullptr;
  if (id != RETRO_MEMORY_SYSTEM_RAM || memory == nullptr) return nullptr;
  return memory + kRamStart;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  if (id == RETRO_MEMORY_SAVE_RAM) return save_devices_plugged() ? sizeof core.save_ram : 0;
  return id == RETRO_MEMORY_SYSTEM_RAM && memory != nullptr ? kRamSize : 0;
}

}  // extern "C"
