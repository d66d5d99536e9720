#include "host/joystick.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>

#include "host/console.h"
#include "settings/resource.h"

static int calibrate_stick() {
  if (install_joystick(JOY_TYPE_AUTODETECT) != 0) return 1;
  if (num_joysticks == 0 || joystick_driver == nullptr || joystick_driver->id == JOY_TYPE_NONE) {
    std::printf("     Error: joystick not found\n\n");
    return 1;
  }
  // Only a stick whose driver asks for it is calibrated (an analogue one);
  // a digital pad is used as it is. With -cal the stored calibration is
  // ignored and every step is asked for.
  for (int j = 0; j < std::min(num_joysticks, 2); ++j) {
    while (joy[j].flags & JOYFLAG_CALIBRATE) {
      std::printf("   Joystick %d: %s and press a key.\n", j + 1, calibrate_joystick_name(j));
      std::fflush(stdout);
      getch();
      if (calibrate_joystick(j) != 0) {
        std::printf("   \nError calibrating joystick!\n\n");
        return 1;
      }
    }
  }
  save_joystick_data(kConfigFile);
  return 0;
}

int joystick_start() {
  if (!app_data.recal && load_joystick_data(kConfigFile) == 0) {
    std::printf("   Joystick configuration loaded\n");
    return 0;
  }
  if (app_data.recal) {
    remove_joystick();
  }
  return calibrate_stick();
}
