#include "settings/settings_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool store_setting(const Setting& setting, const char* shown, const char* text) {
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
