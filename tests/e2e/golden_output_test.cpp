// Recorded output of real runs: for our demo, test cartridges that switch
// banks and sound a POKEY, and the public cartridges, the picture, the sound
// and the machine state after a movie of scripted controls, and again after
// a run started from that state. A change that must not alter what the
// machine does (a refactor, a speed-up) keeps every hash here.
//
// K7800_PRINT_GOLDEN=1 prints the table of what the runs give now, to be
// pasted below when a change is meant to alter the output (say why in the
// commit).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/movie.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

constexpr int kFrames = 300;
constexpr int kFramesFromState = 60;

struct Golden {
  const char* cart;       // a test cartridge's name, or "shared:FILE" in ../shared/testdata/carts
  const char* picture;    // hashes after the movie
  const char* sound;
  const char* state;
  const char* picture_from_state;  // after kFramesFromState frames more, from that state
  const char* sound_from_state;
};

// Hashes of the runs, FNV-1a 64 in hex.
const Golden kGolden[] = {
    {"demo", "8f0058ec1522ee38", "0b46f011f86684ad", "029b52cbfc7547d3", "79fd6408dd385ff8", "6c3aa87f3ddaf23b"},
    {"busy", "1e981f108a8965a9", "ed208e4c1fa43e75", "9d7c7449b8882e28", "1e981f108a8965a9", "72df25ffdd6f63a5"},
    {"pokey_busy", "1e981f108a8965a9", "238f6e6683a2a058", "7a9e56092ad69ffe", "1e981f108a8965a9", "100c4146fd344854"},
    {"pokey_midframe", "326e0739b4ae7325", "757e99afc2797a53", "ccfea4f5f9ee2556", "326e0739b4ae7325", "68bb61160add448a"},
    {"bankgame", "eba538bfed65662d", "ed208e4c1fa43e75", "93d56dce6e1462e7", "eba538bfed65662d", "72df25ffdd6f63a5"},
    {"sgbankram", "420278b0d2e90c85", "ed208e4c1fa43e75", "61eb3ae84c342910", "420278b0d2e90c85", "72df25ffdd6f63a5"},
    {"activision", "2aac3920f46c1f2d", "ed208e4c1fa43e75", "b7cb6e3ff8bae0ce", "2aac3920f46c1f2d", "72df25ffdd6f63a5"},
    {"tone", "326e0739b4ae7325", "e12efc7ea9c0bdb0", "4ae5a38cbd738c71", "326e0739b4ae7325", "72df25ffdd6f63a5"},
    {"shared:astrowing.a78", "23157990997a63d9", "e1ca2fd430907783", "24f23d1a0ea8c09b", "e34d245f80e8735d", "4312cffd29d4720a"},
    {"shared:7800basic_simple_sample.a78", "326e0739b4ae7325", "ed208e4c1fa43e75", "6a1917af7fac34e2", "326e0739b4ae7325", "72df25ffdd6f63a5"},
    {"shared:color_2001.a78", "cc584ca088d86a12", "ed208e4c1fa43e75", "761063555e49ec35", "cc584ca088d86a12", "72df25ffdd6f63a5"},
    {"shared:color_2024.a78", "603e005c2e72ff12", "ed208e4c1fa43e75", "8c959c3be94e8ce9", "603e005c2e72ff12", "72df25ffdd6f63a5"},
};

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hash_bytes(const std::vector<uint8_t>& bytes) { return hex(fnv1a(bytes.data(), bytes.size())); }

// The samples of a recording, as the WAV file holds them (little-endian).
std::string hash_sound(const std::string& wav) {
  std::vector<uint8_t> bytes;
  for (int16_t sample : wav_samples(read_bytes(wav))) {
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  return hash_bytes(bytes);
}

std::string hash_picture(const std::string& png) {
  const Image image = read_png(png);
  if (image.rgb.empty()) return "no picture";
  return hash_bytes(image.rgb);
}

// Both controllers through every direction and button, Select, Pause twice,
// the difficulty switches, and Reset early on.
ConsoleInput scripted(int frame) {
  ConsoleInput in{};
  for (int c = 0; c < kControllers; ++c) {
    const int phase = (frame / 12 + c * 3) % 8;
    ControllerInput& pad = in.controller[c];
    // Each direction as long as its opposite, so that things come back.
    pad.up = phase == 7 || phase == 0;
    pad.right = phase == 1 || phase == 2;
    pad.down = phase == 3 || phase == 4;
    pad.left = phase == 5 || phase == 6;
    pad.button[0] = (frame / 7 + c) % 5 == 0;
    pad.button[1] = (frame / 9 + c) % 4 == 0;
  }
  in.select = frame >= 90 && frame < 96;
  in.pause = (frame >= 150 && frame < 154) || (frame >= 170 && frame < 174);
  in.difficulty_b[0] = frame >= 200;
  in.difficulty_b[1] = frame < 100;
  in.reset = frame >= 60 && frame < 66;
  return in;
}

std::vector<uint8_t> scripted_movie(const std::vector<uint8_t>& cart) {
  std::vector<uint8_t> movie = {'K', '7', '8', '0', '0', 'M', 'V', 0x1A};
  for (int i = 0; i < 4; ++i) movie.push_back(static_cast<uint8_t>(kMovieVersion >> (8 * i)));
  const uint64_t cart_hash = fnv1a(cart.data(), cart.size());
  for (int i = 0; i < 8; ++i) movie.push_back(static_cast<uint8_t>(cart_hash >> (8 * i)));
  for (int frame = 0; frame < kFrames; ++frame) {
    uint8_t record[kMovieRecordBytes];
    movie_encode(scripted(frame), record);
    movie.insert(movie.end(), record, record + kMovieRecordBytes);
  }
  return movie;
}

std::string cart_source(const std::string& name) {
  if (name.rfind("shared:", 0) == 0) return shared_testdata() + "/carts/" + name.substr(7);
  if (name == "demo") return demo_cart_path();
  return test_cart_path(name);
}

struct Outcome {
  std::string picture, sound, state, picture_from_state, sound_from_state;
};

// The window's 240 rows from scanline 16, the first MARIA draws.
const std::vector<std::string> kRunOptions = {"-headless", "-nolimit", "-modex", "-top=16", "-norewind"};

Outcome run_case(const std::string& name) {
  TempDir dir;
  install_cart(dir, cart_source(name), "cart.a78");
  write_bytes(dir.file("cart.mv"), scripted_movie(read_bytes(dir.file("cart.a78"))));
  Outcome out;
  std::vector<std::string> args = {"./cart.a78", "-play=cart.mv", "-frames=" + std::to_string(kFrames),
                                   "-snap=a.png", "-wav=a.wav", "-save-state=a.st"};
  args.insert(args.end(), kRunOptions.begin(), kRunOptions.end());
  RunResult run = run_k7800(args, dir.path());
  EXPECT_EQ(run.status, 0) << name << ": " << run.output;
  out.picture = hash_picture(dir.file("a.png"));
  out.sound = hash_sound(dir.file("a.wav"));
  out.state = hash_bytes(read_bytes(dir.file("a.st")));

  args = {"./cart.a78", "-load-state=a.st", "-frames=" + std::to_string(kFramesFromState), "-snap=b.png",
          "-wav=b.wav"};
  args.insert(args.end(), kRunOptions.begin(), kRunOptions.end());
  run = run_k7800(args, dir.path());
  EXPECT_EQ(run.status, 0) << name << ": " << run.output;
  out.picture_from_state = hash_picture(dir.file("b.png"));
  out.sound_from_state = hash_sound(dir.file("b.wav"));
  return out;
}

TEST(GoldenOutput, RunsGiveTheRecordedPictureSoundAndState) {
  const bool print = std::getenv("K7800_PRINT_GOLDEN") != nullptr;
  int skipped = 0;
  for (const Golden& golden : kGolden) {
    const std::string name = golden.cart;
    if (name.rfind("shared:", 0) == 0 && !has_shared_testdata()) {
      ++skipped;
      continue;
    }
    const Outcome out = run_case(name);
    if (print) {
      std::printf("    {\"%s\", \"%s\", \"%s\", \"%s\", \"%s\", \"%s\"},\n", golden.cart, out.picture.c_str(),
                  out.sound.c_str(), out.state.c_str(), out.picture_from_state.c_str(),
                  out.sound_from_state.c_str());
      continue;
    }
    EXPECT_EQ(out.picture, golden.picture) << name;
    EXPECT_EQ(out.sound, golden.sound) << name;
    EXPECT_EQ(out.state, golden.state) << name;
    EXPECT_EQ(out.picture_from_state, golden.picture_from_state) << name;
    EXPECT_EQ(out.sound_from_state, golden.sound_from_state) << name;
  }
  if (skipped > 0)
    std::printf("%d public cartridges skipped: ../shared/testdata is absent\n", skipped);
}

}  // namespace
