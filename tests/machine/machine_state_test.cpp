// Machine states: our cartridges run from a state taken at a frame boundary
// exactly as they ran on from there the first time, picture, sound and RAM,
// although the machine was scribbled over before the load. A module that
// gains state and leaves it out of its section fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/state_file.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "pokey/pokey.h"
#include "support/test_support.h"
#include "tia/tia.h"

namespace {

constexpr unsigned kSampleRate = 31400;
constexpr unsigned kSamplesPerFrame = kSampleRate / 60;

// What a stretch of frames produced.
struct Output {
  std::vector<uint8_t> frames;        // every frame's picture, one after the other
  std::vector<uint8_t> tia;           // the TIA's samples, a frame's worth each frame
  std::vector<uint16_t> pokey;        // the POKEY's samples as the CPU ran
  std::vector<uint8_t> image;         // the address space at the end
  std::vector<uint8_t> state;         // the whole state at the end
  bool operator==(const Output&) const = default;
};

class MachineStateTest : public ::testing::Test {
 protected:
  void TearDown() override { close_7800(); }

  void boot(const std::string& cart_path) {
    ASSERT_EQ(init_7800(), 0);
    ASSERT_NO_FATAL_FAILURE(k7800_test::load_boot_rom_and_cart(cart_path));
    tia_sound_init(kSampleRate, kSampleRate);
    pokey_set_sample_rate(kSampleRate, 60 * 262 * kCyclesPerScanline);
    console_input = ConsoleInput{};
    frame_loop_host = FrameLoopHost{};
    machine_power_on();
  }

  // The controls change with the machine's own frame count, so a run from a
  // state gets the same presses at the same frames.
  static void press_for_frame(int64_t frame) {
    ControllerInput& pad = console_input.controller[0];
    pad.right = (frame / 7) % 2 == 1;
    pad.up = (frame / 11) % 3 == 0;
    pad.button[0] = (frame / 5) % 4 == 1;
    console_input.paddle[0] = static_cast<uint8_t>(frame * 3);
  }

  static Output run(int frames) {
    Output out;
    for (int n = 0; n < frames; ++n) {
      press_for_frame(frame_loop.frames_run);
      run_frame();
      const uint8_t* picture = &maria_frame[0][0];
      out.frames.insert(out.frames.end(), picture, picture + sizeof maria_frame);
      uint8_t block[kSamplesPerFrame];
      tia_sound_process(block, kSamplesPerFrame);
      out.tia.insert(out.tia.end(), block, block + kSamplesPerFrame);
      pokey_run_to(machine_cycle());
      uint16_t samples[2048];
      while (unsigned got = pokey_take_samples(samples, 2048))
        out.pokey.insert(out.pokey.end(), samples, samples + got);
    }
    out.image.assign(memory, memory + 0x10000);
    StateWriter w;
    machine_save_state(&w, true);
    out.state = w.bytes;
    return out;
  }

  // Everything the CPU and the host can reach, scribbled over, so that what a
  // module leaves out of its state shows when the state is loaded. WSYNC is
  // left alone: it only ends a slice under way.
  static void disturb() {
    uint32_t seed = 0x7800;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<uint8_t>(seed >> 16);
    };
    for (uint32_t a = 0x0000; a < 0x0040; ++a)
      if (a != 0x24) m6502_bus_write(a, next());
    for (uint32_t a = 0x0280; a < 0x0298; ++a) m6502_bus_write(a, next());
    for (uint32_t a = 0x0440; a < 0x0460; ++a) m6502_bus_write(a, next());
    for (uint32_t a = 0x0800; a < 0x0810; ++a) m6502_bus_write(a, next());
    for (uint32_t a = 0x1800; a < 0x2800; ++a) m6502_bus_write(a, next());
    for (uint32_t a = 0x4000; a < 0x10000; a += 0x0FF) m6502_bus_write(a, next());
    for (uint32_t a = 0xFF80; a < 0xFF88; ++a) m6502_bus_write(a, next());
    // Every switch flipped rather than bytes poured over the record: a bool
    // holds only true or false.
    for (ControllerInput& c : console_input.controller) {
      for (bool* b : {&c.up, &c.down, &c.left, &c.right, &c.button[0], &c.button[1]}) *b = !*b;
    }
    for (bool* b : {&console_input.reset, &console_input.select, &console_input.pause}) *b = !*b;
    for (bool& b : console_input.difficulty_b) b = !b;
    for (bool& b : console_input.paddles) b = !b;
    for (uint8_t& p : console_input.paddle) p = next();
    M6502Registers cpu = m6502_get_registers();
    cpu.a = next();
    cpu.p = 0x24;  // I set: the IRQ below waits
    cpu.pc = 0x1234;
    cpu.s = next();
    m6502_set_registers(cpu);
    m6502_irq();
    frame_loop.frames_run += 1000;
    frame_loop.skip_countdown = 7;
    uint8_t sink[600];
    tia_sound_process(sink, sizeof sink);
  }

  // From every frame boundary of the first `frames`: save, run `ahead`
  // frames, load, run them again; then a long stretch from the end.
  void expect_round_trips(const std::string& cart, int frames, int ahead, int long_ahead) {
    boot(cart);
    StateWriter saved;
    for (int n = 0; n < frames; ++n) {
      machine_save_state(&saved, true);
      const Output first = run(ahead);
      disturb();
      ASSERT_TRUE(machine_load_state(saved.bytes.data(), saved.bytes.size()));
      const Output again = run(ahead);
      ASSERT_TRUE(first == again) << cart << ": run from frame " << n << " differs:"
                                  << (first.frames != again.frames ? " picture" : "")
                                  << (first.tia != again.tia ? " TIA" : "")
                                  << (first.pokey != again.pokey ? " POKEY" : "")
                                  << (first.image != again.image ? " RAM" : "")
                                  << (first.state != again.state ? " state" : "");
      ASSERT_TRUE(machine_load_state(saved.bytes.data(), saved.bytes.size()));
      run(1);
    }
    machine_save_state(&saved, true);
    const Output first = run(long_ahead);
    disturb();
    ASSERT_TRUE(machine_load_state(saved.bytes.data(), saved.bytes.size()));
    const Output again = run(long_ahead);
    EXPECT_TRUE(first.frames == again.frames) << cart;
    EXPECT_TRUE(first.tia == again.tia) << cart;
    EXPECT_TRUE(first.pokey == again.pokey) << cart;
    EXPECT_TRUE(first.image == again.image) << cart;
    EXPECT_TRUE(first.state == again.state) << cart;
  }
};

TEST_F(MachineStateTest, DemoRunsOnFromEveryFrameAsBefore) {
  expect_round_trips(k7800_test::demo_cart_path(), 150, 3, 240);
}

TEST_F(MachineStateTest, PokeyCartridgeSoundsTheSameFromAState) {
  expect_round_trips(k7800_test::test_cart_path("pokey_busy"), 60, 3, 120);
}

TEST_F(MachineStateTest, BankSwitchingAndCartridgeRamComeBack) {
  expect_round_trips(k7800_test::test_cart_path("bankgame"), 40, 3, 60);
  close_7800();
  expect_round_trips(k7800_test::test_cart_path("sgbankram"), 40, 3, 60);
}

TEST_F(MachineStateTest, RiotTimerWaitResumesFromAState) {
  expect_round_trips(k7800_test::test_cart_path("delay"), 40, 3, 30);
}

// A state that cannot be taken leaves the machine as it was, to the byte.
TEST_F(MachineStateTest, BadStatesChangeNothing) {
  boot(k7800_test::demo_cart_path());
  run(30);
  StateWriter good;
  machine_save_state(&good, true);
  run(10);
  StateWriter now;
  machine_save_state(&now, true);

  auto with_riot_shift = [&](uint32_t shift) {
    std::vector<uint8_t> bytes = good.bytes;
    for (size_t at = 0; at + 4 < bytes.size(); ++at) {
      if (std::memcmp(&bytes[at], "RIOT", 4) == 0) {
        const size_t field = at + kStateSectionHeader + 4 + 8 + 1;
        std::memcpy(&bytes[field], &shift, 4);
        break;
      }
    }
    return bytes;
  };
  // The CPU's place in the scanline, after the frame count and the
  // frame-skip countdown.
  auto with_line_cycle = [&](int32_t cycle) {
    std::vector<uint8_t> bytes = good.bytes;
    for (size_t at = 0; at + 4 < bytes.size(); ++at) {
      if (std::memcmp(&bytes[at], "MACH", 4) == 0) {
        std::memcpy(&bytes[at + kStateSectionHeader + 8 + 1], &cycle, 4);
        break;
      }
    }
    return bytes;
  };
  std::vector<uint8_t> no_cpu = good.bytes;
  for (size_t at = 0; at + 4 < no_cpu.size(); ++at)
    if (std::memcmp(&no_cpu[at], "CPU ", 4) == 0) std::memcpy(&no_cpu[at], "XPU ", 4);
  const std::vector<std::vector<uint8_t>> bad = {
      std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 1),   // cut short
      std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 5), // inside a header
      with_riot_shift(5),                                               // no such interval
      no_cpu,                                                           // a section missing
      with_line_cycle(0x7FFFFF00),                                      // far off any scanline
      with_line_cycle(-115),
      {},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(machine_load_state(bad[i].data(), bad[i].size())) << "case " << i;
    StateWriter after;
    machine_save_state(&after, true);
    EXPECT_TRUE(after.bytes == now.bytes) << "case " << i << " changed the machine";
  }
  // A shift the timer has loads, and so does the state itself, unharmed.
  const std::vector<uint8_t> other_interval = with_riot_shift(6);
  EXPECT_TRUE(machine_load_state(other_interval.data(), other_interval.size()));
  EXPECT_TRUE(machine_load_state(good.bytes.data(), good.bytes.size()));
  StateWriter after;
  machine_save_state(&after, true);
  EXPECT_TRUE(after.bytes == good.bytes);
}

// A state file whose sections are edited and whose CRC is made to fit again,
// so that the edit reaches the module's own checks.
class StateFileFields {
 public:
  StateFileFields() { state_file_image(&file_); }

  // The file with `bytes` bytes of `value` at `offset` of section `tag`'s payload.
  std::vector<uint8_t> with(const char* tag, size_t offset, uint64_t value, int bytes) const {
    std::vector<uint8_t> out = file_;
    edit(&out, tag, offset, value, bytes);
    return out;
  }

  // The same edit on a file of the same layout.
  void edit(std::vector<uint8_t>* out, const char* tag, size_t offset, uint64_t value, int bytes) const {
    uint8_t* at = out->data() + payload(tag) + offset;
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
    seal(out);
  }

  uint64_t get(const char* tag, size_t offset, int bytes) const {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file_[payload(tag) + offset + i];
    return value;
  }

  const std::vector<uint8_t>& file() const { return file_; }

  static void seal(std::vector<uint8_t>* out) {
    const uint32_t crc = state_crc32(out->data() + kStateFileHeader, out->size() - kStateFileHeader);
    for (int i = 0; i < 4; ++i) (*out)[24 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }

 private:
  size_t payload(const char* tag) const {
    for (size_t at = kStateFileHeader; at + kStateSectionHeader <= file_.size();) {
      const uint32_t length = static_cast<uint32_t>(file_[at + 4] | file_[at + 5] << 8 |
                                                    file_[at + 6] << 16 | file_[at + 7] << 24);
      if (std::memcmp(&file_[at], tag, 4) == 0) return at + kStateSectionHeader;
      at += kStateSectionHeader + length;
    }
    ADD_FAILURE() << "no section " << tag;
    return kStateFileHeader;
  }

  std::vector<uint8_t> file_;
};

// Where the fields lie in their sections' payloads.
constexpr size_t kMachFrames = 0;
constexpr size_t kCartBank = 0;
constexpr size_t kBusPotRelease = 6;
constexpr size_t kRiotLoadTime = 4;
constexpr size_t kMariScanline = 32 + 2;
constexpr size_t kTiaAudc0 = 0, kTiaDivMax0 = 5, kTiaTicks = 24, kTiaCount = 28, kTiaPoly9 = 32;
constexpr size_t kPokyFitted = 0, kPokyCycle = 11, kPokyPolyOrigin = 19, kPokyNextUnderflow = 35,
                 kPokyPeriod = 67, kPokyFlipflop = 99, kPokyLevel = 105, kPokySampleEnd = 125,
                 kPokyRateSamples = 141, kPokyKept = 153;

// Files that no run of this cartridge could have written, each refused with
// one line and the machine left exactly as it was.
TEST_F(MachineStateTest, BadStateFilesAreRefusedAndChangeNothing) {
  boot(k7800_test::test_cart_path("pokey_busy"));
  run(40);
  const StateFileFields good;
  ASSERT_EQ(good.get("POKY", kPokyFitted, 1), 1u);
  const uint64_t pokey_cycle = good.get("POKY", kPokyCycle, 8);
  const uint64_t due = good.get("POKY", kPokyNextUnderflow, 8);
  ASSERT_NE(static_cast<int64_t>(due), kPokeyNever) << "the music runs channel 1";
  run(5);
  std::vector<uint8_t> now;
  state_file_image(&now);

  std::vector<uint8_t> other_version = good.file();
  other_version[8] ^= 0x7F;
  std::vector<uint8_t> other_cart = good.file();
  other_cart[12] ^= 1;
  std::vector<uint8_t> damaged = good.file();
  ASSERT_GT(damaged.size(), kStateFileHeader);
  damaged.back() ^= 1;  // the CRC no longer fits
  std::vector<uint8_t> too_many_samples = good.with("POKY", kPokyKept, 9000, 4);
  too_many_samples.resize(too_many_samples.size() + 2 * (9000 - good.get("POKY", kPokyKept, 4)));
  const auto set_length = [](std::vector<uint8_t>* f) {
    const size_t length = f->size() - kStateFileHeader;
    for (int i = 0; i < 4; ++i) (*f)[20 + i] = static_cast<uint8_t>(length >> (8 * i));
    StateFileFields::seal(f);
  };
  set_length(&too_many_samples);

  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } bad[] = {
      {"cut short", std::vector<uint8_t>(good.file().begin(), good.file().end() - 1)},
      {"another version", other_version},
      {"another cartridge", other_cart},
      {"damaged", damaged},
      {"frame count past the cycle count's reach", good.with("MACH", kMachFrames, 300000000000000, 8)},
      {"frame count far ahead of the POKEY", good.with("MACH", kMachFrames, 100000000, 8)},
      {"cartridge bank past a byte", good.with("CART", kCartBank, 256, 4)},
      {"pot lines released before time began", good.with("BUS ", kBusPotRelease, UINT64_MAX, 8)},
      {"RIOT timer loaded past any reachable cycle", good.with("RIOT", kRiotLoadTime, UINT64_MAX / 2, 8)},
      {"MARIA on a scanline past the frame", good.with("MARI", kMariScanline, 400, 4)},
      {"TIA control past 4 bits", good.with("TIA ", kTiaAudc0, 0x10, 1)},
      {"TIA divider not its registers'", good.with("TIA ", kTiaDivMax0, 77, 1)},
      {"TIA sample counter far ahead", good.with("TIA ", kTiaCount, 0xFFFFFF00, 4)},
      {"TIA noise bit 2", good.with("TIA ", kTiaPoly9 + 3, 2, 1)},
      {"POKEY not fitted", good.with("POKY", kPokyFitted, 0, 1)},
      {"POKEY poly origin after its time", good.with("POKY", kPokyPolyOrigin, pokey_cycle + 1000, 8)},
      {"POKEY period 0 with an underflow due", good.with("POKY", kPokyPeriod, 0, 8)},
      {"POKEY period below 0", good.with("POKY", kPokyPeriod, UINT64_MAX - 4, 8)},
      {"POKEY underflow due before its time", good.with("POKY", kPokyNextUnderflow, pokey_cycle - 1, 8)},
      {"POKEY underflow due past any period", good.with("POKY", kPokyNextUnderflow, pokey_cycle + (1 << 24), 8)},
      {"POKEY time before time began", good.with("POKY", kPokyCycle, UINT64_MAX, 8)},
      {"POKEY flip-flop 2", good.with("POKY", kPokyFlipflop, 2, 1)},
      {"POKEY level not its channels'", good.with("POKY", kPokyLevel, 61, 4)},
      {"POKEY sample end off its rate", good.with("POKY", kPokySampleEnd, good.get("POKY", kPokySampleEnd, 8) + 1, 8)},
      {"POKEY keeps more samples than a state holds", too_many_samples},
  };
  for (const auto& c : bad) {
    const char* why = state_file_take(c.file.data(), c.file.size());
    ASSERT_NE(why, nullptr) << c.what << ": taken";
    EXPECT_EQ(std::string(why).find('\n'), std::string::npos) << c.what;
    std::vector<uint8_t> after;
    state_file_image(&after);
    EXPECT_TRUE(after == now) << c.what << ": the machine changed";
  }
  // The good file itself still loads.
  EXPECT_EQ(state_file_take(good.file().data(), good.file().size()), nullptr);
}

// The TIA's ticks per sample and the POKEY's output rate come from the sound
// set-up of the run that loads a state, whatever the file says: a state saved
// without sound (ticks 0, the counter never set) keeps the sound flowing in a
// run with sound, and so does any other figure.
TEST_F(MachineStateTest, SoundFiguresComeFromTheLoadingRun) {
  boot(k7800_test::test_cart_path("pokey_busy"));
  run(20);
  const uint32_t ticks = tia.sample_ticks;
  const uint32_t rate_samples = pokey.rate_samples;
  const uint32_t rate_cycles = pokey.rate_cycles;
  const StateFileFields good;
  // Ticks and counter as a run without sound leaves them: never set.
  std::vector<uint8_t> without_sound = good.with("TIA ", kTiaTicks, 0, 4);
  good.edit(&without_sound, "TIA ", kTiaCount, 0, 4);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"saved without sound", without_sound},
      {"TIA divisor 0xFFFFFFFF", good.with("TIA ", kTiaTicks, 0xFFFFFFFF, 4)},
      {"POKEY rate of no samples", good.with("POKY", kPokyRateSamples, 0, 4)},
      {"POKEY rate of other figures", good.with("POKY", kPokyRateSamples, 22050, 4)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(state_file_take(c.file.data(), c.file.size()), nullptr) << c.what;
    EXPECT_EQ(tia.sample_ticks, ticks) << c.what;
    EXPECT_EQ(pokey.rate_samples, rate_samples) << c.what;
    EXPECT_EQ(pokey.rate_cycles, rate_cycles) << c.what;
    // A frame's worth of sound comes in a frame's worth of ticks.
    uint8_t block[kSamplesPerFrame];
    tia_sound_process(block, kSamplesPerFrame);
    EXPECT_LE(tia.sample_count, 256 + ticks) << c.what;
    run(2);
  }
}

}  // namespace

namespace {

// A POKEY the program never touches, on a run without sound, stays up to
// date with the machine, so that a state taken minutes in still loads.
TEST_F(MachineStateTest, UntouchedPokeyKeepsUpWithoutSound) {
  k7800_test::TempDir dir;
  std::vector<uint8_t> image = k7800_test::read_bytes(k7800_test::test_cart_path("busy"));
  image[54] |= 0x40;  // a POKEY at 0x450, which the program leaves alone
  k7800_test::write_bytes(dir.file("busy.a78"), image);
  ASSERT_EQ(init_7800(), 0);
  ASSERT_NO_FATAL_FAILURE(k7800_test::load_boot_rom_and_cart(dir.file("busy.a78")));
  ASSERT_TRUE(pokey.fitted);
  console_input = ConsoleInput{};
  frame_loop_host = FrameLoopHost{};
  frame_loop_host.max_frames = 3 * 60 * 60;  // three minutes
  machine_power_on();
  mainloop();
  frame_loop_host = FrameLoopHost{};
  std::vector<uint8_t> state;
  state_file_image(&state);
  EXPECT_EQ(state_file_take(state.data(), state.size()), nullptr);
}

}  // namespace
