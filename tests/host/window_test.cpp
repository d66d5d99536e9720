// The emulator in a real window on a private X server, driven by keys sent
// with xdotool, as a player would use it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/msdos.h"
#include "support/test_support.h"

using namespace k7800_test;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x_.ok()) GTEST_SKIP() << "Xvfb could not be started";
    install_boot_rom(dir_);
    copy_file(test_cart_path("inputs"), dir_.file("inputs.a78"));
  }

  std::string start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"./inputs.a78", "-nosound"};
    args.insert(args.end(), extra.begin(), extra.end());
    run_ = std::make_unique<BackgroundRun>(args, dir_.path(),
                                           std::vector<std::string>{"DISPLAY=" + x_.display()});
    std::string window = x_.wait_for_window("Kestrel 7800");
    if (window.empty()) {
      ADD_FAILURE() << "no window on " << x_.display() << ":\n" << run_->wait(1).output;
      return window;
    }
    usleep(300000);
    return window;
  }

  // Sends key events to the window itself, whatever has the focus.
  void keys(const std::string& window, const std::string& action, const std::string& name) {
    x_.xdotool(action + " --window " + window + " " + name);
  }

  // The frame loop looks at the keys once a frame: a press is held for a
  // few frames, as a person's would be.
  void press(const std::string& window, const std::string& name) {
    keys(window, "keydown", name);
    usleep(200000);
    keys(window, "keyup", name);
  }

  // The colour a band of the input cartridge shows (band k covers screen
  // rows from 8 + 20 k with the default first line 32).
  uint32_t band_colour(const std::string& window, int band, const std::string& shot) {
    if (!x_.screenshot(window, dir_.file(shot))) return 0xFFFFFFFF;
    Image image = read_png(dir_.file(shot));
    if (image.width == 0) return 0xFFFFFFFF;
    return image.pixel(160, 8 + 20 * band + 10);
  }

  XServer x_;
  TempDir dir_;
  std::unique_ptr<BackgroundRun> run_;
};

TEST_F(WindowTest, HeldKeysShowAndQuitEndsTheRun) {
  std::string window = start({});
  ASSERT_FALSE(window.empty());
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("320x200"), std::string::npos);

  EXPECT_TRUE(close_colour(band_colour(window, 1, "idle.png"), window_rgb(0x02)));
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
    usleep(300000);
    uint32_t seen = band_colour(window, c.band, std::string(c.key_name) + ".png");
    keys(window, "keyup", c.key_name);
    EXPECT_TRUE(close_colour(seen, window_rgb(c.colour)))
        << c.key_name << std::hex << " saw " << seen << " wanted " << window_rgb(c.colour);
  }
  usleep(300000);
  EXPECT_TRUE(close_colour(band_colour(window, 0, "after.png"), window_rgb(0x02)));

  press(window, "q");
  RunResult result = run_->wait(30);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(file_exists(dir_.file("k7800.cfg")));
}

// The game's name in the title: the header's title, or else the file's name.
TEST(WindowTitle, HeaderTitleOrFileName) {
  EXPECT_EQ(window_title("Pole Racer", "/roms/pole.a78"), "Kestrel 7800 - Pole Racer");
  EXPECT_EQ(window_title("", "/roms/pole.a78"), "Kestrel 7800 - pole.a78");
  EXPECT_EQ(window_title("", "./inputs.a78"), "Kestrel 7800 - inputs.a78");
  EXPECT_EQ(window_title("", ""), "Kestrel 7800");
}

TEST(WindowTitle, LargestWholeScaleThatFits) {
  EXPECT_EQ(largest_scale(320, 200, 1024, 768), 3);
  EXPECT_EQ(largest_scale(320, 240, 1920, 1080), 4);
  EXPECT_EQ(largest_scale(320, 200, 1920, 1080), 5);
  EXPECT_EQ(largest_scale(320, 200, 300, 200), 1) << "never below 1";
}

// F11 switches to the full screen where the display can (Xvfb gives one of
// the window's size), and otherwise says so and stays in the window; either
// way the game goes on and takes keys. -scale=0 fills the 1024 x 768 screen
// as far as whole scales go.
TEST_F(WindowTest, TitleFullScreenAndLargestScale) {
  std::string window = start({"-scale=0"});
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(x_.xdotool("getwindowname " + window), "Kestrel 7800 - inputs.a78\n");
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("960x600"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);
  press(window, "F11");
  usleep(500000);
  std::string again = x_.wait_for_window("Kestrel 7800 - inputs");
  ASSERT_FALSE(again.empty());
  press(again, "q");
  RunResult result = run_->wait(30);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Scale 3 fits the screen"), std::string::npos) << result.output;
  const bool fell_back = result.output.find("Full screen is not available here") != std::string::npos;
  const bool switched = result.output.find("Full screen; F11") != std::string::npos;
  EXPECT_TRUE(fell_back || switched) << result.output;
}

// The paddle cartridge under the mouse: its colour changes on the row where
// the first paddle's line charges, lower the further left the mouse is, and
// the mouse button is the paddle's button.
TEST_F(WindowTest, MouseTurnsThePaddle) {
  copy_file(test_cart_path("paddle"), dir_.file("paddle.a78"));
  run_ = std::make_unique<BackgroundRun>(std::vector<std::string>{"./paddle.a78", "-nosound"},
                                         dir_.path(),
                                         std::vector<std::string>{"DISPLAY=" + x_.display()});
  std::string window = x_.wait_for_window("Kestrel 7800");
  ASSERT_FALSE(window.empty()) << run_->wait(1).output;
  usleep(300000);
  // The first row, from the top of the charging, that shows the charged colour.
  auto charged_row = [&](int x, const std::string& shot) {
    x_.xdotool("mousemove --window " + window + " " + std::to_string(x) + " 100");
    usleep(300000);
    if (!x_.screenshot(window, dir_.file(shot))) return -1;
    Image image = read_png(dir_.file(shot));
    for (int y = 8; y < image.height; ++y) {
      if (!close_colour(image.pixel(4, y), window_rgb(0x02))) return y;
    }
    return -1;
  };
  const int right = charged_row(319, "right.png");
  const int middle = charged_row(160, "middle.png");
  const int left = charged_row(0, "left.png");
  EXPECT_GT(right, 0);
  EXPECT_GT(middle, right + 20);
  EXPECT_GT(left, middle + 20);
  x_.xdotool("mousedown --window " + window + " 1");
  usleep(300000);
  ASSERT_TRUE(x_.screenshot(window, dir_.file("pressed.png")));
  Image pressed = read_png(dir_.file("pressed.png"));
  x_.xdotool("mouseup --window " + window + " 1");
  EXPECT_TRUE(close_colour(pressed.pixel(4, 195), window_rgb(0x86)));
  press(window, "q");
  EXPECT_EQ(run_->wait(30).status, 0);
}

TEST_F(WindowTest, ModeXWindowIsTallerAndScaleEnlargesIt) {
  std::string window = start({"-modex", "-scale=2"});
  ASSERT_FALSE(window.empty());
  EXPECT_NE(x_.xdotool("getwindowgeometry " + window).find("640x480"), std::string::npos)
      << x_.xdotool("getwindowgeometry " + window);
  press(window, "q");
  EXPECT_EQ(run_->wait(30).status, 0);
}

TEST_F(WindowTest, MissingJoystickFallsBackToTheKeyboard) {
  std::string window = start({"-control=stick"});
  ASSERT_FALSE(window.empty()) << x_.display() << run_->wait(1).output;
  keys(window, "keydown", "Left");
  usleep(300000);
  uint32_t seen = band_colour(window, 1, "left.png");
  keys(window, "keyup", "Left");
  EXPECT_TRUE(close_colour(seen, window_rgb(0x3A))) << std::hex << seen;
  press(window, "q");
  RunResult result = run_->wait(30);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("Could not find joystick, joystick disabled\n"), std::string::npos)
      << result.output;
}

}  // namespace

namespace {

TEST_F(WindowTest, F12StopsTheGameInTheMonitor) {
  std::string window = start({});
  ASSERT_FALSE(window.empty());
  press(window, "F12");
  // Standard input has ended, so the monitor quits at once, through the
  // normal shutdown.
  RunResult result = run_->wait(30);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("  PC=$c0"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("> "), std::string::npos);
  EXPECT_TRUE(file_exists(dir_.file("k7800.cfg")));
}

}  // namespace
