// The emulator in a real window on a private X server, driven by keys sent
// with xdotool, as a player would use it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/state_slots.h"
#include "host/window.h"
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

  // The input cartridge's band k covers screen rows from 8 + 20 k with the
  // default first line 32; it shows kReleased while its input is not held.
  static constexpr int kReleased = 0x02;
  static bool band_is(const Image& image, int band, int colour) {
    const int scale = image.width / kScreenWidth;
    return close_colour(image.pixel(160 * scale, (8 + 20 * band + 10) * scale), window_rgb(colour));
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
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("320x200"), std::string::npos);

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

TEST(StateSlots, NamedAfterTheCartridgeFile) {
  EXPECT_EQ(state_slot_base("./game.a78"), "game");
  EXPECT_EQ(state_slot_base("carts/v1.2/space.game.bin"), "space.game");
  EXPECT_EQ(state_slot_base("noext"), "noext");
  EXPECT_EQ(state_slot_base(".hidden"), ".hidden");
  EXPECT_EQ(state_slot_base("dir/"), "k7800");
}

TEST(WindowTitle, LargestWholeScaleThatFits) {
  EXPECT_EQ(largest_scale(320, 200, 1024, 768), 3);
  EXPECT_EQ(largest_scale(320, 240, 1920, 1080), 4);
  EXPECT_EQ(largest_scale(320, 200, 1920, 1080), 5);
  EXPECT_EQ(largest_scale(320, 200, 300, 200), 1) << "never below 1";
}

// F11 switches to the full screen where the display can, at the desktop's
// resolution with the picture centred at the largest whole scale, and
// otherwise says so and stays in the window; either way the game goes on and
// takes keys. -scale=0 fills the 1024 x 768 screen as far as whole scales go.
TEST_F(WindowTest, TitleFullScreenAndLargestScale) {
  std::string window = start_inputs({"-scale=0"});
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(x_.xdotool("getwindowname " + window), "Kestrel 7800 - inputs.a78\n");
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("960x600"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);
  keys(window, "keydown", "F11");
  const bool said = run_->wait_for_output("Full screen");
  keys(window, "keyup", "F11");
  EXPECT_TRUE(said);
  // On a switch the screen keeps the desktop's 1024 x 768, and the picture
  // takes scale 3, centred: borders of 32 and 84 pixels, and the first
  // band's colour at the picture's middle.
  Image full;
  const bool centred = wait_until([&] {
    if (!x_.screenshot("root", dir_.file("full.png"))) return false;
    full = read_png(dir_.file("full.png"));
    return full.width == 1024 && close_colour(full.pixel(32 + 3 * 160, 84 + 3 * 38), window_rgb(0x02));
  });
  std::string again = x_.wait_for_window("Kestrel 7800 - inputs");
  ASSERT_FALSE(again.empty());
  quit(again);
  EXPECT_NE(output_.find("Scale 3 fits the screen"), std::string::npos) << output_;
  const bool fell_back = output_.find("Full screen is not available here") != std::string::npos;
  const bool switched = output_.find("Full screen; F11") != std::string::npos;
  EXPECT_TRUE(fell_back || switched) << output_;
  if (!switched) return;
  EXPECT_TRUE(centred) << "the picture at the screen's middle";
  EXPECT_EQ(full.pixel(10, 384) & 0xFFFFFF, 0u) << "the left border";
  EXPECT_EQ(full.pixel(512, 40) & 0xFFFFFF, 0u) << "the top border";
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
  std::string window = start({"./paddle.a78", "-nosound"}, [&](const Image& image) {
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
    return close_colour(image.pixel(4, 195), window_rgb(0x86));
  })) << "the mouse button is not the paddle's button";
  x_.xdotool("mouseup --window " + window + " 1");
  quit(window);
}

// A device the header names and the emulator does not build shows in the
// title while the game starts; then the title is the game's alone.
TEST_F(WindowTest, MissingDeviceShowsInTheTitleAtFirst) {
  std::vector<uint8_t> image = read_bytes(test_cart_path("inputs"));
  image[58] = 0x01;  // a High Score Cart
  write_bytes(dir_.file("hsc.a78"), image);
  run_ = std::make_unique<BackgroundRun>(std::vector<std::string>{"./hsc.a78", "-nosound"}, dir_.path(),
                                         std::vector<std::string>{"DISPLAY=" + x_.display()});
  const std::string window = x_.wait_for_window("High Score Cart: not emulated");
  ASSERT_FALSE(window.empty()) << run_->wait(1).output;
  EXPECT_TRUE(wait_until([&] {
    return x_.xdotool("getwindowname " + window).find("not emulated") == std::string::npos;
  })) << "the note stays";
  quit(window);
  EXPECT_NE(output_.find(", High Score Cart: not emulated\n"), std::string::npos) << output_;
}

TEST_F(WindowTest, ModeXWindowIsTallerAndScaleEnlargesIt) {
  std::string window = start({"./inputs.a78", "-nosound", "-modex", "-scale=2"},
                             [](const Image& image) { return image.width == 640; });
  ASSERT_FALSE(window.empty());
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("640x480"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);
  quit(window);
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
