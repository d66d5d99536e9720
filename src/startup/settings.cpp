#include "startup/settings.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The frame-skip count is eight bits wide; the picture is 262 rows, of which
// 200 (240 in Mode-X) are shown from first_line on; a sound chunk of more than
// two seconds only adds latency.
static const NumericSetting kSettings[] = {
    {"debug", nullptr, &resource::debug, 0, 1, 0},
    {"fr", "-frame", &resource::fr, 1, 255, 1},
    {"first_line", "-top", &resource::first_line, 0, 199, 32},
    {"sound_en", nullptr, &resource::sound_en, 0, 1, 1},
    {"limit", nullptr, &resource::limit, 0, 1, 1},
    {"sound_buf", nullptr, &resource::sound_buf, 1, 65536, 1024},
    {"modex", nullptr, &resource::modex, 0, 1, 0},
    {"controller1", nullptr, &resource::controller1, 0, 3, 1},
    {"controller2", nullptr, &resource::controller2, 0, 3, 1},
    {"left_difficulty", nullptr, &resource::left_difficulty, 0, 1, 1},
    {"right_difficulty", nullptr, &resource::right_difficulty, 0, 1, 1},
    {nullptr, "-scale", &resource::scale, 0, 4, 1},
    {nullptr, "-sound", &resource::sound_number, 0, 255, 0},
    {nullptr, "-frames", &resource::max_frames, 1, INT_MAX, 0},
};

const NumericSetting* setting_for_key(const char* key) {
  for (const NumericSetting& s : kSettings) {
    if (s.key != nullptr && std::strcmp(s.key, key) == 0) return &s;
  }
  return nullptr;
}

const NumericSetting* setting_for_option(const char* option) {
  for (const NumericSetting& s : kSettings) {
    if (s.option != nullptr && std::strcmp(s.option, option) == 0) return &s;
  }
  return nullptr;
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

bool store_setting(const NumericSetting& setting, const char* shown, const char* text) {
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
