#include "host/joystick.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/console.h"
#include "settings/ini_file.h"
#include "settings/resource.h"

// The sections of ours, which the library has no use for.
static bool section_of_ours(const std::string& name) { return name == "config" || name == "keys"; }

void library_config_from_settings_file() {
  std::string text;
  for (const std::string& section : ini_sections(settings_file)) {
    if (!section_of_ours(section)) text += ini_section_text(settings_file, section);
  }
  set_config_data(text.data(), static_cast<int>(text.size()));
}

// What the library stored of a calibration (its "joystick" section) goes
// into the settings file, which start-up writes out once the host is up.
static void calibration_into_settings_file() {
  constexpr const char* kSection = "joystick";
  const char** names = nullptr;
  const int count = list_config_entries(kSection, &names);
  for (int n = 0; n < count; ++n) {
    const char* value = get_config_string(kSection, names[n], nullptr);
    if (value != nullptr) ini_set(&settings_file, kSection, names[n], value);
  }
  free_config_entries(&names);
}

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
  // Into the library's configuration in memory, never into a file of its own.
  save_joystick_data(nullptr);
  calibration_into_settings_file();
  return 0;
}

int joystick_start() {
  if (!app_data.recal && load_joystick_data(nullptr) == 0) {
    std::printf("   Joystick configuration loaded\n");
    return 0;
  }
  if (app_data.recal) {
    remove_joystick();
  }
  return calibrate_stick();
}
