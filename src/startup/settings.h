// The numeric settings and their ranges. Values from the settings file and
// from the command line pass through here alike: a number outside its range
// is brought to the nearest end of it, with one line that names the setting,
// the value given and the value used.
#pragma once

#include "settings/resource.h"

struct NumericSetting {
  const char* key;       // key in the settings file, or nullptr
  const char* option;    // command-line option, or nullptr
  int resource::*field;
  int low;
  int high;
  int fallback;          // what a settings-file value that is no number gives
};

// The setting behind a settings-file key or an option name; nullptr for none.
const NumericSetting* setting_for_key(const char* key);
const NumericSetting* setting_for_option(const char* option);

// Reads `text` as a whole decimal number (blanks around it and a sign
// allowed); false when it is none, or has anything else around it.
bool read_whole_number(const char* text, long long* value);

// Stores a number read from `text` into the setting's field, brought into
// range. `shown` leads the message, up to the value: "Setting \"fr\" = ",
// "-frame=". Returns false, changing nothing and printing nothing, when
// `text` is no number.
bool store_setting(const NumericSetting& setting, const char* shown, const char* text);
