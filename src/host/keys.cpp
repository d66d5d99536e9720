#include "host/keys.h"

#include <allegro.h>

#include <cstdio>

#include "settings/resource.h"

namespace {

enum class Control { kUp, kDown, kLeft, kRight, kButton0, kButton1, kReset, kSelect, kPause };

constexpr int kSwitches = -1;  // the controller number of the console switches

struct KeyBinding {
  int key;
  int controller;  // 0, 1 or kSwitches
  Control control;
};

constexpr KeyBinding kKeyTable[] = {
    {KEY_UP, 0, Control::kUp},
    {KEY_DOWN, 0, Control::kDown},
    {KEY_LEFT, 0, Control::kLeft},
    {KEY_RIGHT, 0, Control::kRight},
    {KEY_LCONTROL, 0, Control::kButton0},
    {KEY_LSHIFT, 0, Control::kButton1},
    {KEY_E, 1, Control::kUp},
    {KEY_D, 1, Control::kDown},
    {KEY_S, 1, Control::kLeft},
    {KEY_F, 1, Control::kRight},
    {KEY_RCONTROL, 1, Control::kButton0},
    {KEY_RSHIFT, 1, Control::kButton1},
    {KEY_F1, kSwitches, Control::kReset},
    {KEY_F2, kSwitches, Control::kSelect},
    {KEY_F3, kSwitches, Control::kPause},
};

bool* control_of(ConsoleInput* input, int controller, Control control) {
  switch (control) {
    case Control::kReset:
      return &input->reset;
    case Control::kSelect:
      return &input->select;
    case Control::kPause:
      return &input->pause;
    default:
      break;
  }
  ControllerInput& c = input->controller[controller];
  switch (control) {
    case Control::kUp:
      return &c.up;
    case Control::kDown:
      return &c.down;
    case Control::kLeft:
      return &c.left;
    case Control::kRight:
      return &c.right;
    case Control::kButton0:
      return &c.button[0];
    default:
      return &c.button[1];
  }
}

bool is_direction(Control control) {
  return control == Control::kUp || control == Control::kDown || control == Control::kLeft ||
         control == Control::kRight;
}

// The joystick's keys are left alone: controller 1 comes from the stick,
// and controller 2's directions read as released.
bool key_counts(const KeyBinding& binding, bool stick) {
  if (!stick) return true;
  if (binding.controller == 0) return false;
  return !(binding.controller == 1 && is_direction(binding.control));
}

void stick_to_controller(ControllerInput* c) {
  c->left = joy[0].stick[0].axis[0].d1 != 0;
  c->right = joy[0].stick[0].axis[0].d2 != 0;
  c->up = joy[0].stick[0].axis[1].d1 != 0;
  c->down = joy[0].stick[0].axis[1].d2 != 0;
  c->button[0] = joy[0].button[0].b != 0;
  c->button[1] = joy[0].button[1].b != 0;
}

}  // namespace

void keys_to_input(ConsoleInput* input, bool stick) {
  for (const KeyBinding& binding : kKeyTable) {
    if (key_counts(binding, stick)) {
      *control_of(input, binding.controller, binding.control) = key[binding.key] != 0;
    }
  }
  if (stick) {
    stick_to_controller(&input->controller[0]);
    ControllerInput& c = input->controller[1];
    c.up = c.down = c.left = c.right = false;
  }
}

void host_sample_input(bool controller1) {
  const bool stick = app_data.stick != 0;
  if (stick && controller1) poll_joystick();
  keys_to_input(&console_input, stick);
}

namespace {

constexpr int kDifficultyKeys[kControllers] = {KEY_F4, KEY_F5};
bool difficulty_key_was_down[kControllers] = {};

}  // namespace

void keys_turn_difficulty_switches(ConsoleInput* input) {
  for (int n = 0; n < kControllers; ++n) {
    const bool down = key[kDifficultyKeys[n]] != 0;
    if (down && !difficulty_key_was_down[n]) {
      input->difficulty_b[n] = !input->difficulty_b[n];
      std::printf("%s difficulty: %c\n", n == 0 ? "Left" : "Right",
                  input->difficulty_b[n] ? 'B' : 'A');
      std::fflush(stdout);
    }
    difficulty_key_was_down[n] = down;
  }
}
