// The emulator in a real window on a private X server, driven by keys sent
// with xdotool, as a player would use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/state_slots.h"
#include "host/window.h"
#include "settings/settings_table.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    install_cart(dir_, test_cart_path("inputs"), "inputs.a78");
  }

  // Starts the run and waits for its window and for `ready` to show in it
  // (by default: the input cartridge's first band, nothing held).
  std::string start(const std::vector<std::string>& args,
                    const std::function<bool(const Image&)>& ready = nullptr) {
    run_ = std::make_unique<BackgroundRun>(args, dir_.path(),
                                           std::vector<std::string>{"DISPLAY=" + x_.display()});
    std::string window = x_.wait_for_window("Kestrel 7800");
    if (window.empty()) {
      ADD_FAILURE() << "no window on " << x_.display() << ":\n" << run_->wait(1).output;
      return window;
    }
    const auto idle = [](const Image& image) { return band_is(image, 0, kReleased); };
    EXPECT_TRUE(shows(window, ready ? ready : idle)) << "the game does not show";
    return window;
  }

  std::string start_inputs(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"./inputs.a78", "-nosound"};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(args);
  }

  // Sends key events to the window itself, whatever has the focus.
  void keys(const std::string& window, const std::string& action, const std::string& name) {
    x_.xdotool(action + " --window " + window + " " + name);
  }

  // Whether the window comes to show what `seen` looks for.
  bool shows(const std::string& window, const std::function<bool(const Image&)>& seen) {
    return wait_until([&] {
      if (!x_.screenshot(window, dir_.file("shot.png"))) return false;
      const Image image = read_png(dir_.file("shot.png"));
      return image.width > 0 && seen(image);
    });
  }

  // The input cartridge's band k covers frame rows from 40 + 20 k; it shows
  // kReleased while its input is not held. The window shows the whole NTSC
  // picture, its 243 rows from row 16 stretched to the window's height.
  static constexpr int kReleased = 0x02;
  static bool band_is(const Image& image, int band, int colour) {
    const int row = 40 + 20 * band + 10 - 16;
    return close_colour(image.pixel(image.width / 2, row * image.height / kWholePictureRowsNtsc),
                        window_rgb(colour));
  }

  // Q, held until the run ends, as the frame loop looks at it once a frame.
  void quit(const std::string& window) {
    keys(window, "keydown", "q");
    RunResult result = run_->wait(30);
    EXPECT_EQ(result.status, 0) << result.output;
    output_ = result.output;
  }

  XServer x_;
  TempDir dir_;
  std::unique_ptr<BackgroundRun> run_;
  std::string output_;  // what the run printed, once quit
};

TEST_F(WindowTest, HeldKeysShowAndQuitEndsTheRun) {
  std::string window = start_inputs({});
  ASSERT_FALSE(window.empty());
  // A TV's NTSC pixels are 6/7 as wide as tall: 243 rows take 284.
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("320x284"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);

  struct Case {
    const char* key_name;
    int band;
    int colour;
  };
  // One key of each kind, end to end; every key's meaning is checked without
  // a window in the key table's tests.
  const Case cases[] = {{"Right", 0, 0x1A}, {"e", 8, 0x4A}, {"F1", 5, 0xBA}};
  for (const Case& c : cases) {
    keys(window, "keydown", c.key_name);
    EXPECT_TRUE(shows(window, [&](const Image& image) { return band_is(image, c.band, c.colour); }))
        << c.key_name << " held";
    keys(window, "keyup", c.key_name);
    EXPECT_TRUE(shows(window, [&](const Image& image) { return band_is(image, c.band, kReleased); }))
        << c.key_name << " let go";
  }
  quit(window);
  EXPECT_TRUE(file_exists(dir_.file("k7800.cfg")));
}

// The game's name in the title: the header's title, or else the file's name.
TEST(WindowTitle, HeaderTitleOrFileName) {
  EXPECT_EQ(window_title("Pole Racer", "/roms/pole.a78"), "Kestrel 7800 - Pole Racer");
  EXPECT_EQ(window_title("", "/roms/pole.a78"), "Kestrel 7800 - pole.a78");
  EXPECT_EQ(window_title("", "./inputs.a78"), "Kestrel 7800 - inputs.a78");
  EXPECT_EQ(window_title("", ""), "Kestrel 7800");
}

// A new settings file's colours are the palette module's own default; the
// words and numbers reach the choice unchanged.
TEST(WindowPalette, SettingsGiveThePaletteChoice) {
  resource settings = default_settings();
  EXPECT_EQ(palette_choice(settings), PaletteChoice{});
  settings.palette = kPaletteClassic;
  settings.hue_step = 277;
  settings.saturation = 80;
  EXPECT_EQ(palette_choice(settings), (PaletteChoice{PaletteKind::kClassic, 277, 80}));
}

TEST(StateSlots, NamedAfterTheCartridgeFile) {
  EXPECT_EQ(state_slot_base("./game.a78"), "game");
  EXPECT_EQ(state_slot_base("carts/v1.2/space.game.bin"), "space.game");
  EXPECT_EQ(state_slot_base("noext"), "noext");
  EXPECT_EQ(state_slot_base(".hidden"), ".hidden");
  EXPECT_EQ(state_slot_base("dir/"), "k7800");
}

// A 4:3 TV's pixels are 6:7 on NTSC and 26:25 on PAL; the picture is
// stretched the way that drops no pixel.
TEST(PictureSize, TvOrSquarePixelsAtWholeScales) {
  const struct {
    int rows, scale, aspect;
    bool pal;
    int width, height;
  } cases[] = {
      {243, 1, kAspectTv, false, 320, 284},     {243, 2, kAspectTv, false, 640, 567},
      {293, 1, kAspectTv, true, 333, 293},      {293, 3, kAspectTv, true, 998, 879},
      {200, 1, kAspectTv, false, 320, 233},     {243, 1, kAspectSquare, false, 320, 243},
      {240, 2, kAspectSquare, false, 640, 480}, {243, 0, kAspectSquare, false, 320, 243},
  };
  for (const auto& c : cases) {
    const PictureSize size = picture_size(c.rows, c.scale, c.aspect, c.pal);
    EXPECT_EQ(size.width, c.width) << c.rows << " rows at " << c.scale;
    EXPECT_EQ(size.height, c.height) << c.rows << " rows at " << c.scale;
  }
}

TEST(PictureSize, LargestWholeScaleAndLargestFit) {
  EXPECT_EQ(largest_scale(200, kAspectSquare, false, 1024, 768), 3);
  EXPECT_EQ(largest_scale(240, kAspectSquare, false, 1920, 1080), 4);
  EXPECT_EQ(largest_scale(200, kAspectSquare, false, 1920, 1080), 5);
  EXPECT_EQ(largest_scale(243, kAspectTv, false, 1024, 768), 2) << "3 would be 851 rows";
  EXPECT_EQ(largest_scale(200, kAspectSquare, false, 300, 200), 1) << "never below 1";

  // The whole screen's height, or its width for a wide screen's shape.
  const struct {
    int rows, aspect;
    bool pal;
    int area_width, area_height, width, height;
  } fits[] = {
      {243, kAspectTv, false, 1024, 768, 867, 768},
      {293, kAspectTv, true, 1920, 1080, 1227, 1080},
      {243, kAspectTv, false, 400, 1000, 400, 354},
      {200, kAspectSquare, false, 1024, 768, 1024, 640},
  };
  for (const auto& f : fits) {
    const PictureSize size = fitted_size(f.rows, f.aspect, f.pal, f.area_width, f.area_height);
    EXPECT_EQ(size.width, f.width) << f.rows << " rows in " << f.area_width << "x" << f.area_height;
    EXPECT_EQ(size.height, f.height) << f.rows << " rows in " << f.area_width << "x" << f.area_height;
  }
}

// F11 switches to the full screen where the display can, at the desktop's
// resolution with the picture centred at the largest size its shape lets it
// take, and otherwise says so and stays in the window; either way the game
// goes on and takes keys. -scale=0 fills the 1024 x 768 screen as far as
// whole scales go.
TEST_F(WindowTest, TitleFullScreenAndLargestScale) {
  std::string window = start_inputs({"-scale=0"});
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(x_.xdotool("getwindowname " + window), "Kestrel 7800 - inputs.a78\n");
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("640x567"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);
  keys(window, "keydown", "F11");
  const bool said = run_->wait_for_output("Full screen");
  keys(window, "keyup", "F11");
  EXPECT_TRUE(said);
  // On a switch the screen keeps the desktop's 1024 x 768, and the picture
  // takes its whole height and 867 of its width, centred: borders of 78 and
  // 79 pixels, and the first band's colour where it belongs.
  Image full;
  const bool centred = wait_until([&] {
    if (!x_.screenshot("root", dir_.file("full.png"))) return false;
    full = read_png(dir_.file("full.png"));
    return full.width == 1024 && band_is(full, 0, kReleased);
  });
  std::string again = x_.wait_for_window("Kestrel 7800 - inputs");
  ASSERT_FALSE(again.empty());
  quit(again);
  EXPECT_NE(output_.find("Scale 2 fits the screen"), std::string::npos) << output_;
  const bool fell_back = output_.find("Full screen is not available here") != std::string::npos;
  const bool switched = output_.find("Full screen; F11") != std::string::npos;
  EXPECT_TRUE(fell_back || switched) << output_;
  if (!switched) return;
  EXPECT_TRUE(centred) << "the picture at the screen's middle";
  EXPECT_EQ(full.pixel(70, 384) & 0xFFFFFF, 0u) << "the left border";
  EXPECT_EQ(full.pixel(950, 384) & 0xFFFFFF, 0u) << "the right border";
}

// The paddle cartridge under the mouse: its colour changes on the row where
// the first paddle's line charges, lower the further left the mouse is, and
// the mouse button is the paddle's button.
TEST_F(WindowTest, MouseTurnsThePaddle) {
  copy_file(test_cart_path("paddle"), dir_.file("paddle.a78"));
  // The first row, from the top of the charging, that shows the charged colour.
  auto charged_row = [](const Image& image) {
    for (int y = 8; y < image.height; ++y) {
      if (!close_colour(image.pixel(4, y), window_rgb(kReleased))) return y;
    }
    return -1;
  };
  int row = -1;
  // The rows below are those of the whole picture, from scanline 16.
  std::string window = start({"./paddle.a78", "-nosound", "-aspect=square"},
                             [&](const Image& image) {
    row = charged_row(image);
    return row > 0;
  });
  ASSERT_FALSE(window.empty());
  // The library's pointer starts in the middle of the window, and the move
  // that brings the pointer in is not taken as one.
  x_.xdotool("mousemove --window " + window + " 160 100");
  const struct {
    int x;
    bool lower;  // the charging shows lower than before, else higher
  } moves[] = {{319, false}, {160, true}, {0, true}};
  for (const auto& move : moves) {
    x_.xdotool("mousemove --window " + window + " " + std::to_string(move.x) + " 100");
    const int before = row;
    EXPECT_TRUE(shows(window, [&](const Image& image) {
      row = charged_row(image);
      return row > 0 && (move.lower ? row > before + 20 : row < before - 20);
    })) << "mouse at x " << move.x << ": charged from row " << row << ", before from " << before;
  }
  x_.xdotool("mousedown --window " + window + " 1");
  EXPECT_TRUE(shows(window, [](const Image& image) {
    return close_colour(image.pixel(4, image.height - 2), window_rgb(0x86));
  })) << "the mouse button is not the paddle's button";
  x_.xdotool("mouseup --window " + window + " 1");
  quit(window);
}

// The gun cartridge under the mouse: aimed with the pointer and fired with
// its left button, it shows its mark where the pointer is, through the
// window's stretch of the picture (a TV's pixels, scale 2).
TEST_F(WindowTest, MouseAimsAndFiresTheLightGun) {
  install_cart(dir_, test_cart_path("gun"), "gun.a78");
  const auto black = [](const Image& image) { return image.pixel(image.width / 2, image.height / 2) == 0; };
  std::string window = start({"./gun.a78", "-nosound", "-scale=2"}, black);
  ASSERT_FALSE(window.empty());
  // The picture's middle in the window: frame column 160, scanline 16 + 121.
  x_.xdotool("mousemove --window " + window + " 40 100");
  x_.xdotool("mousemove --window " + window + " 320 284");
  x_.xdotool("mousedown --window " + window + " 1");
  // The poll's white frame shows, then the mark on black once let go.
  EXPECT_TRUE(shows(window, [](const Image& image) { return image.pixel(10, 10) != 0; }))
      << "no flash while the trigger is held";
  x_.xdotool("mouseup --window " + window + " 1");
  int left = -1, right = -1, top = -1, bottom = -1;
  EXPECT_TRUE(shows(window, [&](const Image& image) {
    left = right = top = bottom = -1;
    // A capture taken while the window is being drawn can hold the new
    // black top over the flash's white bottom: wait for a whole frame.
    if (image.pixel(10, 10) != 0 || image.pixel(10, image.height - 11) != 0) return false;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (image.pixel(x, y) == 0) continue;
        if (left < 0 || x < left) left = x;
        right = std::max(right, x);
        if (top < 0) top = y;
        bottom = y;
      }
    }
    return left >= 0 && bottom - top < 40;
  })) << "no mark";
  // Twice the cartridge's 18 pixels across, the sensor's three rows of 7/6
  // window pixels each down.
  EXPECT_NEAR((left + right + 1) / 2, 320, 36) << "mark from x " << left << " to " << right;
  EXPECT_NEAR((top + bottom) / 2, 284, 4) << "mark from y " << top << " to " << bottom;
  quit(window);
}

// A point of the screen to the frame's pixel under it: through the picture's
// place and stretch, the rows shown, and nothing off the picture.
TEST(WindowPoint, ScreenPointsToFramePixels) {
  const PictureSize tv_scale_2 = {640, 568};  // 243 rows, 6:7 pixels
  const PictureRows whole = {16, 243};
  const struct {
    int x, y, left, top;
    PictureSize size;
    PictureRows rows;
    int frame_x, frame_y;  // frame_x kLightGunAway: off the picture
  } cases[] = {
      {0, 0, 0, 0, {320, 243}, whole, 0, 16},
      {319, 242, 0, 0, {320, 243}, whole, 319, 258},
      {320, 100, 0, 0, {320, 243}, whole, kLightGunAway, 0},
      {321, 285, 0, 0, tv_scale_2, whole, 160, 137},
      {639, 567, 0, 0, tv_scale_2, whole, 319, 258},
      {100, 50, 100, 50, {320, 200}, {32, 200}, 0, 32},         // a full screen's border around it
      {99, 60, 100, 50, {320, 200}, {32, 200}, kLightGunAway, 0},
      {150, 49, 100, 50, {320, 200}, {32, 200}, kLightGunAway, 0},
  };
  for (const auto& c : cases) {
    const LightGunAim aim = picture_point_in_frame(c.x, c.y, c.left, c.top, c.size, c.rows);
    EXPECT_EQ(aim.x, c.frame_x) << c.x << ", " << c.y;
    if (c.frame_x != kLightGunAway) {
      EXPECT_EQ(aim.y, c.frame_y) << c.x << ", " << c.y;
    }
  }
}

// A device the header names and the emulator does not build shows in the
// title while the game starts; then the title is the game's alone.
TEST_F(WindowTest, MissingDeviceShowsInTheTitleAtFirst) {
  std::vector<uint8_t> image = read_bytes(test_cart_path("inputs"));
  image[0] = 3;
  image[55] = 8;  // an ST mouse on the left port
  write_bytes(dir_.file("mouse.a78"), image);
  run_ = std::make_unique<BackgroundRun>(std::vector<std::string>{"./mouse.a78", "-nosound"}, dir_.path(),
                                         std::vector<std::string>{"DISPLAY=" + x_.display()});
  const std::string window = x_.wait_for_window("ST mouse: not emulated");
  ASSERT_FALSE(window.empty()) << run_->wait(1).output;
  EXPECT_TRUE(wait_until([&] {
    return x_.xdotool("getwindowname " + window).find("not emulated") == std::string::npos;
  })) << "the note stays";
  quit(window);
  EXPECT_NE(output_.find(", left ST mouse: not emulated, right joystick\n"), std::string::npos) << output_;
}

// The older views keep their rows; square pixels keep the console's shape,
// and -scale enlarges either.
TEST_F(WindowTest, OlderViewsAndSquarePixels) {
  const struct {
    std::vector<std::string> options;
    const char* geometry;
  } cases[] = {
      {{"-modex", "-scale=2", "-aspect=square"}, "640x480"},
      {{"-top=32"}, "320x233"},
      {{"-aspect=square"}, "320x243"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"./inputs.a78", "-nosound"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string window = start(args, [](const Image& image) { return image.width > 0; });
    ASSERT_FALSE(window.empty());
    EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find(c.geometry), std::string::npos)
        << c.options[0] << ": " << x_.xdotool("getwindowgeometry " + window);
    quit(window);
  }
}

TEST_F(WindowTest, MissingJoystickFallsBackToTheKeyboard) {
  std::string window = start_inputs({"-control=stick"});
  ASSERT_FALSE(window.empty());
  keys(window, "keydown", "Left");
  EXPECT_TRUE(shows(window, [](const Image& image) { return band_is(image, 1, 0x3A); }));
  keys(window, "keyup", "Left");
  quit(window);
  EXPECT_NE(output_.find("Could not find joystick, joystick disabled\n"), std::string::npos)
      << output_;
}

TEST_F(WindowTest, F12StopsTheGameInTheMonitor) {
  std::string window = start_inputs({});
  ASSERT_FALSE(window.empty());
  keys(window, "keydown", "F12");
  // Standard input has ended, so the monitor quits at once, through the
  // normal shutdown.
  RunResult result = run_->wait(30);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("  PC=$c0"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("> "), std::string::npos);
  EXPECT_TRUE(file_exists(dir_.file("k7800.cfg")));
}

// F6 saves into the slot, F8 loads it, F7 picks the next slot: each says so
// on the terminal and in the title; the slots are files named after the game.
TEST_F(WindowTest, StateKeysSaveLoadAndPickSlots) {
  std::string window = start_inputs({});
  ASSERT_FALSE(window.empty());
  const auto press = [&](const std::string& name, const std::string& said) {
    keys(window, "keydown", name);
    EXPECT_TRUE(run_->wait_for_output(said)) << "no \"" << said << "\" after " << name;
    keys(window, "keyup", name);
  };
  press("F6", "Saved slot 0");
  EXPECT_TRUE(file_exists(dir_.file("inputs.st0")));
  press("F8", "Loaded slot 0");
  press("F7", "State slot 1");
  EXPECT_NE(x_.xdotool("getwindowname " + window).find("slot 1"), std::string::npos);
  press("F8", "Could not load the state inputs.st1");
  quit(window);
}

// A slot's file is never the cartridge itself, whatever the cartridge is called.
TEST_F(WindowTest, SlotOverTheCartridgeIsRefused) {
  copy_file(dir_.file("inputs.a78"), dir_.file("game.st0"));
  const std::vector<uint8_t> cart = read_bytes(dir_.file("game.st0"));
  std::string window = start({"./game.st0", "-nosound"});
  ASSERT_FALSE(window.empty());
  keys(window, "keydown", "F6");
  EXPECT_TRUE(run_->wait_for_output("would overwrite")) << "slot 0 of game.st0 is the cartridge";
  keys(window, "keyup", "F6");
  quit(window);
  EXPECT_EQ(output_.find("Saved slot 0"), std::string::npos) << output_;
  EXPECT_EQ(read_bytes(dir_.file("game.st0")), cart);
}

// A recording is one unbroken run: no state is loaded into it.
TEST_F(WindowTest, NoStateIsLoadedIntoARecording) {
  std::string window = start_inputs({"-record=play.mv"});
  ASSERT_FALSE(window.empty());
  keys(window, "keydown", "F6");
  EXPECT_TRUE(run_->wait_for_output("Saved slot 0"));
  keys(window, "keyup", "F6");
  keys(window, "keydown", "F8");
  EXPECT_TRUE(run_->wait_for_output("No states are loaded while a movie records or plays"));
  keys(window, "keyup", "F8");
  quit(window);
  EXPECT_EQ(output_.find("Loaded slot"), std::string::npos);
}

}  // namespace
