#include "settings/settings_table.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const Setting* setting_for_key(const char* key) {
  for (const Setting& s : kSettings) {
    if (s.key != nullptr && std::strcmp(s.key, key) == 0) return &s;
  }
  return nullptr;
}

const Setting* setting_for_option(const char* option) {
  for (const Setting& s : kSettings) {
    if (s.option != nullptr && std::strcmp(s.option, option) == 0) return &s;
  }
  return nullptr;
}

resource default_settings() {
  resource settings{};
  for (const Setting& s : kSettings) {
    if (s.field != nullptr) settings.*s.field = s.initial;
  }
  std::snprintf(settings.path, sizeof settings.path, "%s", setting_for_key("path")->word);
  return settings;
}

bool read_whole_number(const char* text, long long* value) {
  const char* start = text;
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  if (*start != '+' && *start != '-' && !std::isdigit(static_cast<unsigned char>(*start))) return false;
  char* end = nullptr;
  // strtoll saturates beyond its range, which is still outside every range here.
  const long long number = std::strtoll(start, &end, 10);
  if (end == start || !std::isdigit(static_cast<unsigned char>(end[-1]))) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return false;
  *value = number;
  return true;
}

int setting_choice(const Setting& setting, const char* text) {
  if (setting.choices == nullptr) return -1;
  for (int n = 0; n <= setting.high - setting.low; ++n) {
    if (strcasecmp(setting.choices[n], text) == 0) return setting.low + n;
  }
  return -1;
}

std::string setting_choice_list(const Setting& setting) {
  std::string list;
  for (int n = 0; setting.choices != nullptr && n <= setting.high - setting.low; ++n) {
    list += (n == 0 ? "" : "|") + std::string(setting.choices[n]);
  }
  return list;
}

// A word the settings file holds by hand is taken without the blanks around it.
static bool store_choice(const Setting& setting, const char* shown, const char* text) {
  std::string word = text;
  word.erase(0, word.find_first_not_of(" \t"));
  word.erase(word.find_last_not_of(" \t") + 1);
  int choice = setting_choice(setting, word.c_str());
  if (choice < 0) {
    std::printf("%s%s is not %s, using %s\n", shown, text, setting_choice_list(setting).c_str(),
                setting.word);
    choice = setting.initial;
  }
  app_data.*setting.field = choice;
  return true;
}

bool store_setting(const Setting& setting, const char* shown, const char* text) {
  if (setting.choices != nullptr) return store_choice(setting, shown, text);
  long long value = 0;
  if (!read_whole_number(text, &value)) return false;
  long long used = value;
  if (used < setting.low) used = setting.low;
  if (used > setting.high) used = setting.high;
  if (used != value) {
    std::printf("%s%s is outside %d-%d, using %lld\n", shown, text, setting.low, setting.high,
                used);
  }
  app_data.*setting.field = static_cast<int>(used);
  return true;
}
