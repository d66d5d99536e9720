#include "startup/main.h"

#include <allegro.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/fileio.h"
#include "host/host.h"
#include "host/movie.h"
#include "host/save_devices.h"
#include "host/signals.h"
#include "host/state_file.h"
#include "host/window.h"
#include "log/error_log.h"
#include "machine/cart.h"
#include "machine/input.h"
#include "machine/memory.h"
#include "machine/rewind.h"
#include "machine/sound_mix.h"
#include "machine/vmachine.h"
#include "maria/maria.h"
#include "monitor/monitor.h"
#include "settings/settings_table.h"
#include "startup/files.h"


static void print_banner() {
  std::printf("                           Kestrel 7800 v0.12\n");
  std::printf("                     A 7800 console emulator for Linux\n");
  std::printf("\nKestrel 7800 starting...\n");
}

void print_usage() {
  std::printf("\nUse: k7800 [file] [options]\n");
  std::printf("-frame=#  Draw one frame in # (%d)\n", setting_for_option("-frame")->initial);
  std::printf("-top=#\t  A 200-line view from this scanline, not the whole picture (%d)\n",
              setting_for_option("-top")->initial);
  std::printf("-control=(key,stick)\n");
  std::printf("\t      Sets the controller to use\n");
  std::printf("-cal\t  Recalibrate joystick\n");
  std::printf("-nosound  Disable sound\n");
  std::printf("-nolimit    Turns off speed limiter\n");
  std::printf("-limit      Keeps the speed limiter on, also in a headless run\n");
  std::printf("-nostick  Disable joysticks\n");
  std::printf("-modex    Enables modex display: a 240-line view\n");
  std::printf("-aspect=(tv,square)  A 4:3 TV's picture, or square pixels (%s)\n",
              setting_for_option("-aspect")->word);
  std::printf("-palette=(console,classic)  The console's colours, or the old table (%s)\n",
              setting_for_option("-palette")->word);
  std::printf("-savekey=(auto,on,off)  A SaveKey on port 2: as the cartridge suggests, always, never (%s)\n",
              setting_for_option("-savekey")->word);
  std::printf("-hsc=(auto,on,off)  A High Score Cartridge: as the cartridge's header says, always, never (%s)\n",
              setting_for_option("-hsc")->word);
  std::printf("-sound=(ask,#)  Ask for the sound device, or use device # without asking\n");
  std::printf("-scale=#  Window # times larger, 1-%d (0: the largest that fits the screen)\n",
              setting_for_option("-scale")->high);
  std::printf("-debug    Start in the monitor\n");
  std::printf("-headless No window, keyboard or wait for Enter\n");
  std::printf("-frames=# Quit after # frames\n");
  std::printf("-snap=FILE  On quitting, write the picture into FILE (PNG)\n");
  std::printf("-wav=FILE   Record the sound into FILE (WAV)\n");
  std::printf("-load-state=FILE  Start from the machine state in FILE\n");
  std::printf("-save-state=FILE  On quitting, write the machine state into FILE\n");
  std::printf("-record=FILE  Record the controls of every frame into FILE\n");
  std::printf("-play=FILE    Play the controls recorded in FILE\n");
  std::printf("-sym=FILE  The program's labels for the monitor (dasm -s or -l)\n");
  std::printf("-norewind   Keep no states for rewinding (Backspace, the monitor's back)\n");
  std::printf("-h, --help  Show this text\n");
}

// Texts longer than their buffer are refused, never cut: a shortened file
// name or value would quietly mean something else.
static void refuse_long_text(const char* what, const char* text, int limit) {
  std::printf("%s too long (more than %d characters): %.*s...\n", what, limit, 20, text);
}

static void select_controller(int stick) {
  app_data.stick = stick;
}

// What an option takes after its "=".
enum class OptionValue { kNone, kNumber, kController, kFile, kSound, kChoice };

struct Option {
  const char* name;
  OptionValue value;
};

static constexpr Option kOptions[] = {
    {"-modex", OptionValue::kNone},     {"-nostick", OptionValue::kNone},
    {"-nolimit", OptionValue::kNone},   {"-limit", OptionValue::kNone},
    {"-nosound", OptionValue::kNone},   {"-aspect", OptionValue::kChoice},
    {"-savekey", OptionValue::kChoice}, {"-hsc", OptionValue::kChoice},
    {"-control", OptionValue::kController}, {"-debug", OptionValue::kNone},
    {"-top", OptionValue::kNumber},     {"-frame", OptionValue::kNumber},
    {"-cal", OptionValue::kNone},       {"-headless", OptionValue::kNone},
    {"-frames", OptionValue::kNumber},  {"-snap", OptionValue::kFile},
    {"-wav", OptionValue::kFile},       {"-scale", OptionValue::kNumber},
    {"-load-state", OptionValue::kFile}, {"-save-state", OptionValue::kFile},
    {"-record", OptionValue::kFile},    {"-play", OptionValue::kFile},
    {"-sym", OptionValue::kFile},       {"-palette", OptionValue::kChoice},
    {"-norewind", OptionValue::kNone},
    {"-sound", OptionValue::kSound},
};

int option_count() { return static_cast<int>(sizeof kOptions / sizeof kOptions[0]); }

const char* option_name(int option) { return kOptions[option].name; }

static const Option* find_option(const std::string& name) {
  for (const Option& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// What the flags given so far ask of the parse's end.
struct Flags {
  int no_stick = 0;
  int limit = 0;  // -limit given after the last -nolimit
};

static void apply_flag(const std::string& name, Flags* flags) {
  if (name == "-modex") {
    app_data.modex = 1;
    app_data.first_line = 0;
    app_data.whole_picture = 0;
    std::printf("Mode-X enabled\n");
  }
  if (name == "-nostick") flags->no_stick = 1;
  if (name == "-nolimit") {
    app_data.limit = 0;
    flags->limit = 0;
    std::printf("Speed limiter disabled\n");
  }
  if (name == "-limit") {
    app_data.limit = 1;
    flags->limit = 1;
  }
  if (name == "-nosound") {
    app_data.sound_en = 0;
    std::printf("Sound disabled\n");
  }
  if (name == "-debug") app_data.debug = 1;
  if (name == "-cal") app_data.recal = 1;
  if (name == "-headless") app_data.headless = 1;
  if (name == "-norewind") app_data.rewind = 0;
}

// Applies an option that takes a value; false after saying why the value
// cannot be used.
static bool apply_value(const Option& option, const std::string& value) {
  const std::string shown = std::string(option.name) + "=";
  switch (option.value) {
    case OptionValue::kNumber:
      if (!store_setting(*setting_for_option(option.name), shown.c_str(), value.c_str())) {
        std::printf("%s%s: not a number\n", shown.c_str(), value.c_str());
        return false;
      }
      if (std::strcmp(option.name, "-top") == 0) app_data.whole_picture = 0;
      return true;
    case OptionValue::kChoice: {
      const Setting& setting = *setting_for_option(option.name);
      const int choice = setting_choice(setting, value.c_str());
      if (choice < 0) {
        std::printf("%s%s: the choices are %s\n", shown.c_str(), value.c_str(),
                    setting_choice_list(setting).c_str());
        return false;
      }
      app_data.*setting.field = choice;
      return true;
    }
    case OptionValue::kController:
      if (value == "key") {
        select_controller(0);
      } else if (value == "stick") {
        select_controller(1);
        std::printf("Stick selected\n");
      } else {
        std::printf("%s%s: the controller is key or stick\n", shown.c_str(), value.c_str());
        return false;
      }
      return true;
    case OptionValue::kFile: {
      char* field = std::strcmp(option.name, "-snap") == 0         ? app_data.snap
                    : std::strcmp(option.name, "-wav") == 0        ? app_data.wav
                    : std::strcmp(option.name, "-load-state") == 0 ? app_data.load_state
                    : std::strcmp(option.name, "-record") == 0     ? app_data.record
                    : std::strcmp(option.name, "-play") == 0       ? app_data.play
                    : std::strcmp(option.name, "-sym") == 0        ? app_data.sym
                                                                   : app_data.save_state;
      if (value.size() > static_cast<size_t>(kArgTextMax)) {
        refuse_long_text("File name", value.c_str(), kArgTextMax);
        return false;
      }
      std::snprintf(field, kArgTextMax + 1, "%s", value.c_str());
      return true;
    }
    case OptionValue::kSound:
      if (value == "ask") {
        app_data.sound_ask = 1;
        return true;
      }
      if (!store_setting(*setting_for_option(option.name), shown.c_str(), value.c_str())) {
        std::printf("%s%s: the sound device is ask or a number\n", shown.c_str(), value.c_str());
        return false;
      }
      app_data.sound_number_given = 1;
      return true;
    case OptionValue::kNone:
      break;
  }
  return true;
}

// One "-name" or "-name=value" argument. The name is compared in any case,
// the value is taken as written; a run of "=" after the name counts as one.
static int parse_option(const char* arg, Flags* flags) {
  const char* equals = std::strchr(arg, '=');
  std::string name = equals ? std::string(arg, static_cast<size_t>(equals - arg)) : std::string(arg);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "-h" || name == "--help") return kOptionsHelp;
  const Option* option = find_option(name);
  if (option == nullptr) {
    std::printf("Unknown option %s, ignored\n", arg);
    return kOptionsRun;
  }
  const char* value = equals;
  while (value != nullptr && *value == '=') ++value;
  const bool has_value = value != nullptr && *value != '\0';
  if (option->value == OptionValue::kNone) {
    if (has_value) std::printf("Option %s takes no value, \"%s\" ignored\n", option->name, value);
    apply_flag(name, flags);
    return kOptionsRun;
  }
  if (!has_value) {
    std::printf("Option %s needs a value: %s=%s\n", option->name, option->name,
                option->value == OptionValue::kFile ? "FILE"
                : option->value == OptionValue::kController ? "key|stick"
                : option->value == OptionValue::kSound ? "ask|N"
                : option->value == OptionValue::kChoice
                    ? setting_choice_list(*setting_for_option(option->name)).c_str()
                    : "N");
    return kOptionsRefused;
  }
  return apply_value(*option, value) ? kOptionsRun : kOptionsRefused;
}

// A movie is one unbroken run from power-on: it cannot be played and
// recorded at once (the recording would replace the movie played), nor start
// from a loaded state (its replay would start elsewhere).
static bool options_go_together() {
  const struct {
    const char* first;
    const char* first_file;
    const char* second;
    const char* second_file;
    const char* why;
  } pairs[] = {
      {"-play", app_data.play, "-record", app_data.record, "a run plays a movie or records one"},
      {"-play", app_data.play, "-load-state", app_data.load_state, "a movie starts from power-on"},
      {"-record", app_data.record, "-load-state", app_data.load_state, "a movie starts from power-on"},
  };
  for (const auto& pair : pairs) {
    if (pair.first_file[0] != '\0' && pair.second_file[0] != '\0') {
      std::printf("%s and %s cannot go together: %s\n", pair.first, pair.second, pair.why);
      return false;
    }
  }
  return true;
}

int parse_options(int argc, char** argv, char* cart_name) {
  Flags flags;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (std::strlen(arg) > static_cast<size_t>(kArgTextMax)) {
        refuse_long_text("Cartridge file name", arg, kArgTextMax);
        return kOptionsRefused;
      }
      std::strcpy(cart_name, arg);
      continue;
    }
    if (int result = parse_option(arg, &flags); result != kOptionsRun) return result;
  }
  if (!options_go_together()) return kOptionsRefused;
  if (flags.no_stick) select_controller(0);
  // Nobody watches a headless run: it goes as fast as it can unless asked.
  if (app_data.headless && !flags.limit) app_data.limit = 0;
  return kOptionsRun;
}

std::string cartridge_file_name(const char* name) {
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return name;
  struct stat info {};
  if (stat(name, &info) == 0) return std::string("./") + name;
  return std::string(app_data.path) + name;
}

void set_program_directory(const char* argv0) {
  if (std::strcmp(app_data.path, ".") != 0) return;
  const char* slash = std::strrchr(argv0, '/');
  size_t len = slash ? static_cast<size_t>(slash - argv0 + 1) : 0;
  if (len > static_cast<size_t>(kPathMax)) {
    refuse_long_text("Program directory", argv0, kPathMax);
    std::printf("Cartridges are looked for in the current directory\n");
    len = 0;
  }
  std::memcpy(app_data.path, argv0, len);
  app_data.path[len] = '\0';
}

// The settings file chooses the older view with modex = 1 or a first_line
// other than the one every new file holds.
void choose_view_from_settings() {
  if (app_data.modex != 0 || app_data.first_line != setting_for_key("first_line")->initial) {
    app_data.whole_picture = 0;
  }
}

// Exit statuses: 0 for a normal end (quit, the usage text, the monitor's
// quit), 1 for every failure, so that scripts can tell.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

[[noreturn]] static void end_program(int status) {
  close_error_log();
  std::fflush(stdout);
  std::exit(status);
}

// No output may land on a file the run depends on: the guard of
// host/fileio.h knows them all once start-up has named them.
static std::string bios_file;  // the BIOS image of this run, "" when none was found

struct NamedFile {
  const char* option;
  const char* file;
};

// Written files first, then those only read.
static std::vector<NamedFile> named_files() {
  return {{"-snap", app_data.snap},         {"-wav", app_data.wav},
          {"-save-state", app_data.save_state}, {"-record", app_data.record},
          {"-play", app_data.play},         {"-load-state", app_data.load_state}};
}
constexpr size_t kWrittenFiles = 4;

static bool outputs_are_safe(const std::string& cart) {
  output_guard_clear();
  output_guard_protect(kConfigFile, "the settings file", "settings");
  output_guard_protect(bios_file.c_str(), "the BIOS image", "");
  output_guard_protect(cart.c_str(), "the cartridge", "");
  output_guard_protect(kErrorLogFile, "the error log", kErrorLogFile);
  save_devices_protect_files();
  const std::vector<NamedFile> named = named_files();
  for (size_t i = 0; i < kWrittenFiles; ++i) {
    const std::string shown = std::string(named[i].option) + "=" + named[i].file;
    if (named[i].file[0] != '\0' && output_guard_refuses(shown.c_str(), named[i].file, named[i].option))
      return false;
  }
  for (size_t i = 0; i < kWrittenFiles; ++i) {
    for (size_t j = i + 1; j < named.size(); ++j) {
      if (named[i].file[0] != '\0' && named[j].file[0] != '\0' &&
          fileio_same_file(named[i].file, named[j].file)) {
        std::printf("%s and %s name the same file %s; give another name\n", named[i].option,
                    named[j].option, named[i].file);
        return false;
      }
    }
  }
  // From here on every output of the run keeps off the others too: the
  // monitor's files, the state slots, the settings file and the log.
  for (const NamedFile& n : named) {
    const std::string what = std::string("the file of ") + n.option;
    output_guard_protect(n.file, what.c_str(), n.option);
  }
  // Without sound nothing would be recorded, and the run would end as if
  // the recording had been made.
  if (app_data.wav[0] != '\0' && app_data.sound_en == 0) {
    std::printf("-wav=%s: sound is off (-nosound or sound_en = 0), so nothing would be recorded\n",
                app_data.wav);
    return false;
  }
  return true;
}

// The monitor's "save FILE" keeps off the files the run depends on too.
static int save_state_checked(const char* path) {
  const std::string shown = std::string("save=") + path;
  if (output_guard_refuses(shown.c_str(), path, "save")) return 1;
  return state_file_save(path);
}

// error.log is written where it is, line by line, so that a run that is
// killed keeps what it logged; it is still never one of the run's files,
// and never a symbolic link's target.
static void open_run_error_log() {
  if (const char* what = output_guard_conflict(kErrorLogFile, kErrorLogFile)) {
    std::printf("%s would overwrite %s; no error log is written\n", kErrorLogFile, what);
    return;
  }
  if (!open_error_log(kErrorLogFile) && errno == ELOOP)
    std::printf("%s is a symbolic link, which is never followed; no error log is written\n",
                kErrorLogFile);
}

// The labels named on the command line, or else those in NAME.sym beside
// the cartridge NAME.a78, which dasm writes with -s.
static bool load_symbols(const std::string& cart) {
  if (app_data.sym[0] != '\0') {
    std::vector<uint8_t> probe;
    if (const int error = fileio_read_whole_file(app_data.sym, 0, &probe); error != 0 && error != EFBIG) {
      std::printf("-sym=%s: %s\n", app_data.sym, fileio_read_error_text(error, 0).c_str());
      return false;
    }
    if (monitor_load_symbols(app_data.sym) < 0) {
      std::printf("-sym=%s: no symbols read\n", app_data.sym);
      return false;
    }
    return true;
  }
  const size_t slash = cart.find_last_of('/');
  const size_t dot = cart.find_last_of('.');
  const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? cart.substr(0, dot)
                               : cart;
  struct stat info {};
  const std::string beside = base + ".sym";
  if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) monitor_load_symbols(beside.c_str());
  return true;
}

// Once a frame is counted: the state for rewinding, and the save devices'
// memories on their way to their files.
static void between_frames() {
  // With no sound output nothing takes the chips' samples: they go before
  // the rewind ring keeps the frame.
  if (!app_data.sound_en) sound_mix_drop_unheard();
  rewind_capture();
  save_devices_write_behind(uclock());
}

// The machine calls no layer above it: the frame loop and the monitor are
// given the host's functions here.
static void connect_layers() {
  frame_loop_host.fr = app_data.fr;
  frame_loop_host.max_frames = app_data.max_frames;
  frame_loop_host.quit_requested = host_quit_requested;
  frame_loop_host.begin_frame = host_begin_frame;
  frame_loop_host.end_frame = window_show_frame;
  frame_loop_host.between_frames = between_frames;
  MonitorHost monitor;
  monitor.enter = host_enter_monitor;
  monitor.leave = host_leave_monitor;
  monitor.stop_requested = host_debug_requested;
  monitor.headless = app_data.headless != 0;
  monitor.save_state = save_state_checked;
  monitor.load_state = state_file_load;
  monitor.movie_active = movie_active;
  install_monitor(monitor, app_data.debug != 0);
}

int k7800_main(int argc, char** argv) {
  signals_install();
  // A write past a file-size limit fails and is reported, instead of ending
  // the run with the output cut short.
  signal(SIGXFSZ, SIG_IGN);
  console_clear();
  // The settings file is ours to read: whole, bounded, and never handed to
  // the library, whose parser can hang on bytes that are no text.
  if (!load_config_file()) end_program(kExitFailure);
  // The key names need the library's system layer. This one opens no window
  // and registers nothing at exit.
  install_allegro(SYSTEM_NONE, &errno, nullptr);
  create_default_config();
  print_banner();
  if (argc <= 1) {
    print_usage();
    end_program(kExitOk);
  }
  app_data = default_settings();
  read_config();
  choose_view_from_settings();
  set_program_directory(argv[0]);
  char cart_name[kArgTextMax + 1] = "";
  switch (parse_options(argc, argv, cart_name)) {
    case kOptionsHelp:
      print_usage();
      end_program(kExitOk);
    case kOptionsRefused:
      end_program(kExitFailure);
    default:
      break;
  }
  const std::string cart_file = cart_name[0] != '\0' ? cartridge_file_name(cart_name) : default_cart_file();
  bios_file = find_bios_file(cart_file);
  if (!outputs_are_safe(cart_file)) end_program(kExitFailure);
  open_run_error_log();
  std::printf("Setting up 7800 hardware...\n");
  if (init_7800() != 0) {
    std::printf("Could not allocate memory.\n");
    std::printf("Could not initialize 7800 hardware\n");
    close_7800();
    end_program(kExitFailure);
  }
  console_input.difficulty_b[0] = app_data.left_difficulty == 0;
  console_input.difficulty_b[1] = app_data.right_difficulty == 0;
  if (load_bios_file(bios_file) != 0 || load_cart_file(cart_file.c_str()) != 0) {
    close_7800();
    end_program(kExitFailure);
  }
  if (!load_symbols(cart_file)) {
    close_7800();
    end_program(kExitFailure);
  }
  map_cart_devices(cart_slot.header);
  save_devices_plug_in(cart_slot.header, bios_file);
  // The sound set-up wants the TV standard's frame rate before the frame loop starts.
  maria.pal = cart_slot.header.pal;
  input_connect_header_controllers(&console_input, cart_slot.header.controller);
  host_set_game(cart_slot.header.title, cart_file.c_str());
  if (int failed = host_start(); failed != 0) {
    if (failed == kHostFailedSilently) std::printf("Hardware init failed\n");
    close_7800();
    end_program(kExitFailure);
  }
  // A new settings file, a calibration or the sound device chosen at the
  // prompt is written now, whole or not at all.
  const bool settings_failed =
      app_data.sound_device_chosen ? !store_sound_device() : !save_config_file();
  // The sound set-up above starts the sound chips afresh: a state comes after it.
  frame_loop_host.fr = app_data.fr;
  machine_power_on();
  if ((app_data.load_state[0] != '\0' && state_file_load(app_data.load_state) != 0) ||
      (app_data.play[0] != '\0' && movie_play(app_data.play) != 0) ||
      (app_data.record[0] != '\0' && movie_record(app_data.record) != 0)) {
    host_stop();
    close_7800();
    end_program(kExitFailure);
  }
  rewind_on = app_data.rewind != 0;
  rewind_capture();
  if (!app_data.headless) {
    std::printf("\n\nPress ENTER key to start.\n");
    std::fflush(stdout);
    window_wait_for_enter();
    std::printf("enter pressed\n");
  }
  window_show();
  // The summary line named them; the title does too while the game starts.
  if (const std::string missing = cart_missing_devices(cart_slot.header); !missing.empty() && !app_data.headless)
    window_note_in_title(missing + ": not emulated");
  connect_layers();
  signals_set_graceful(true);
  mainloop();
  signals_set_graceful(false);
  const bool saves_failed = !save_devices_flush();
  const bool snapshot_failed = app_data.snap[0] != '\0' && window_save_snapshot(app_data.snap) != 0;
  const bool state_failed =
      (app_data.save_state[0] != '\0' && state_file_save(app_data.save_state) != 0) ||
      movie_finish() != 0;
  host_stop();
  close_7800();
  if (signals_quit_requested()) {
    close_error_log();
    signals_end_by_caught_signal();
  }
  // The recording is finished, and its last write checked, only once the
  // sound device has closed.
  end_program(saves_failed || snapshot_failed || state_failed || settings_failed || audio_wav_failed() || monitor_exit_status() != 0
                  ? kExitFailure
                  : kExitOk);
}
