#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "startup/main.h"
#include "support/test_support.h"

namespace {

struct Parsed {
  int status;
  resource settings;
  std::string cart;
};

// Parses `args` over the settings a default settings file gives.
Parsed parse(std::vector<std::string> args) {
  app_data = resource{};
  app_data.fr = 1;
  app_data.first_line = 32;
  app_data.sound_en = 1;
  app_data.limit = 1;
  app_data.scale = 1;
  args.insert(args.begin(), "k7800");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  char cart[kArgTextMax + 1] = "poleii.a78";
  int status = parse_options(static_cast<int>(argv.size()), argv.data(), cart);
  return {status, app_data, cart};
}

TEST(OptionsTest, FieldsSetByOptions) {
  struct Case {
    std::vector<std::string> args;
    int resource::*field;
    int expected;
  };
  const Case cases[] = {
      {{"-top=-5"}, &resource::first_line, 0},
      {{"-top=500"}, &resource::first_line, 199},
      {{"-top=  +40xyz"}, &resource::first_line, 40},
      {{"-top=abc"}, &resource::first_line, 32},
      {{"-frame=0"}, &resource::fr, 1},
      {{"-frame=-3"}, &resource::fr, 1},
      {{"-frame=3"}, &resource::fr, 3},
      {{"-top=30", "-modex"}, &resource::first_line, 0},
      {{"-modex", "-top=30"}, &resource::first_line, 30},
      {{"-modex"}, &resource::modex, 1},
      {{"-top=40", "-frame"}, &resource::fr, 40},    // a bare option reuses the last value
      {{"-top=40", "-frame="}, &resource::fr, 40},
      {{"-top==41"}, &resource::first_line, 41},     // a run of "=" counts as one
      {{"-NOSOUND"}, &resource::sound_en, 0},
      {{"-nolimit"}, &resource::limit, 0},
      {{"-debug"}, &resource::debug, 1},
      {{"-control=stick"}, &resource::stick, 1},
      {{"-control=stick"}, &resource::stick_d, 1},
      {{"-control=STICK"}, &resource::stick, 0},
      {{"-control=stick", "-nostick"}, &resource::stick, 0},
      {{"-nostick", "-control=stick"}, &resource::stick_d, 0},
      {{"-control=stick", "-control=key"}, &resource::stick, 0},
      {{"-cal"}, &resource::recal, 1},
      {{"-whatever=1"}, &resource::fr, 1},
      {{"-headless"}, &resource::headless, 1},
      {{"-frames=12"}, &resource::max_frames, 12},
      {{"-scale=9"}, &resource::scale, 4},
      {{"-scale=0"}, &resource::scale, 1},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(p.status, 0) << label;
    EXPECT_EQ(p.settings.*c.field, c.expected) << label;
  }
}

TEST(OptionsTest, LastFileNameWinsAndValuesKeepTheirCase) {
  Parsed p = parse({"a.a78", "-snap=Shot.PNG", "b.a78", "-wav=Out.wav"});
  EXPECT_EQ(p.cart, "b.a78");
  EXPECT_STREQ(p.settings.snap, "Shot.PNG");
  EXPECT_STREQ(p.settings.wav, "Out.wav");
  EXPECT_EQ(parse({"-nosound"}).cart, "poleii.a78");
}

TEST(OptionsTest, OverlongTextIsRefusedWithoutTouchingTheBuffers) {
  const std::string fits(kArgTextMax, 'a');
  const std::string too_long(kArgTextMax + 1, 'a');
  const std::string huge(10000, 'x');
  EXPECT_EQ(parse({fits}).status, 0);
  EXPECT_EQ(parse({fits}).cart, fits);
  for (const std::string& arg : {too_long, "-" + too_long, "-top=" + too_long, huge, "-" + huge,
                                 "-snap=" + huge}) {
    Parsed p = parse({arg});
    EXPECT_EQ(p.status, 1) << arg.size();
    EXPECT_EQ(p.cart, "poleii.a78");
    EXPECT_STREQ(p.settings.snap, "");
  }
}

TEST(OptionsTest, ProgramDirectoryReplacesOnlyTheDefaultPath) {
  struct Case {
    const char* path;
    const char* argv0;
    const char* expected;
  };
  const std::string long_dir = "/" + std::string(kPathMax, 'd') + "/k7800";
  const Case cases[] = {
      {".", "/usr/games/k7800", "/usr/games/"},
      {".", "k7800", ""},
      {".", "./k7800", "./"},
      {"roms/", "/usr/games/k7800", "roms/"},
      {".", long_dir.c_str(), ""},
  };
  for (const Case& c : cases) {
    std::snprintf(app_data.path, sizeof app_data.path, "%s", c.path);
    set_program_directory(c.argv0);
    EXPECT_STREQ(app_data.path, c.expected) << c.argv0;
  }
}

}  // namespace
