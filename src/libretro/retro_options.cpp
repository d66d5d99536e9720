#include "libretro/retro_options.h"

#include <cstring>

namespace {

constexpr const char* kBiosKey = "k7800_bios";
constexpr const char* kAreaKey = "k7800_visible_area";
constexpr const char* kLeftKey = "k7800_left_difficulty";
constexpr const char* kRightKey = "k7800_right_difficulty";
constexpr const char* kTvKey = "k7800_tv_standard";
constexpr const char* kButtonsKey = "k7800_buttons";

retro_core_option_v2_category categories[] = {
    {"system", "System", "Boot ROM, TV standard, the console's switches and the pad's buttons."},
    {"video", "Video", "How much of the picture is shown."},
    {nullptr, nullptr, nullptr},
};

retro_core_option_v2_definition definitions[] = {
    {kBiosKey, "Boot ROM", nullptr,
     "Auto takes 7800.rom from the frontend's system folder when it holds a valid 4 or 16 KB "
     "image, else the free boot ROM built into the core. Applies when a game is loaded.",
     nullptr, "system",
     {{"auto", "Auto"}, {"builtin", "Built-in"}, {nullptr, nullptr}}, "auto"},
    {kTvKey, "TV standard", nullptr,
     "Auto: the one the cartridge header names. NTSC: 262 lines at 59.92 Hz; PAL: 313 lines at "
     "49.70 Hz, with 293 visible. Applies when a game is loaded (restart the content).",
     nullptr, "system",
     {{"auto", "Auto"}, {"ntsc", "NTSC"}, {"pal", "PAL"}, {nullptr, nullptr}}, "auto"},
    {kAreaKey, "Visible area", nullptr,
     "Full: every line MARIA can draw (243 NTSC, 293 PAL). 240 or 200 lines: the desktop "
     "program's views.",
     nullptr, "video",
     {{"full", "Full"}, {"240", "240 lines"}, {"200", "200 lines"}, {nullptr, nullptr}}, "full"},
    {kLeftKey, "Left difficulty at start", nullptr,
     "Where the left difficulty switch stands when a game starts; L toggles it.", nullptr, "system",
     {{"A", "A (pro)"}, {"B", "B (novice)"}, {nullptr, nullptr}}, "A"},
    {kRightKey, "Right difficulty at start", nullptr,
     "Where the right difficulty switch stands when a game starts; R toggles it.", nullptr, "system",
     {{"A", "A (pro)"}, {"B", "B (novice)"}, {nullptr, nullptr}}, "A"},
    {kButtonsKey, "Pad buttons", nullptr,
     "Separate: B is the left button, A the right one; a game in two-button mode reads them apart, "
     "a one-button game takes either as fire. Together: B or A presses both buttons at once, so "
     "that either one fires in a two-button game that reads only one of them.",
     nullptr, "system",
     {{"separate", "Separate"}, {"together", "Together"}, {nullptr, nullptr}}, "separate"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

retro_core_options_v2 options_v2 = {categories, definitions};

// The plain form for a frontend without v2: "Description; first|second".
retro_variable variables[] = {
    {kBiosKey, "Boot ROM; auto|builtin"},
    {kTvKey, "TV standard; auto|ntsc|pal"},
    {kAreaKey, "Visible area; full|240|200"},
    {kLeftKey, "Left difficulty at start; A|B"},
    {kRightKey, "Right difficulty at start; A|B"},
    {kButtonsKey, "Pad buttons; separate|together"},
    {nullptr, nullptr},
};

const char* option_value(retro_environment_t environ_cb, const char* key) {
  retro_variable variable{key, nullptr};
  if (!environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &variable)) return "";
  return variable.value != nullptr ? variable.value : "";
}

bool is(const char* value, const char* wanted) { return std::strcmp(value, wanted) == 0; }

}  // namespace

void retro_options_declare(retro_environment_t environ_cb) {
  unsigned version = 0;
  if (environ_cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2 &&
      environ_cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options_v2))
    return;
  environ_cb(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
}

RetroOptions retro_options_read(retro_environment_t environ_cb) {
  RetroOptions options;
  options.bios = is(option_value(environ_cb, kBiosKey), "builtin") ? BiosChoice::kBuiltIn : BiosChoice::kAuto;
  const char* area = option_value(environ_cb, kAreaKey);
  options.area = is(area, "240") ? VisibleArea::kLines240 : is(area, "200") ? VisibleArea::kLines200 : VisibleArea::kFull;
  options.difficulty_b[0] = is(option_value(environ_cb, kLeftKey), "B");
  options.difficulty_b[1] = is(option_value(environ_cb, kRightKey), "B");
  const char* tv = option_value(environ_cb, kTvKey);
  options.tv = is(tv, "ntsc") ? TvStandard::kNtsc : is(tv, "pal") ? TvStandard::kPal : TvStandard::kAuto;
  options.buttons = is(option_value(environ_cb, kButtonsKey), "together") ? ButtonMode::kTogether : ButtonMode::kSeparate;
  return options;
}
