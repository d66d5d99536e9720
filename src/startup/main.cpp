#include "startup/main.h"

#include <allegro.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/console.h"
#include "host/msdos.h"
#include "log/error_log.h"
#include "machine/vmachine.h"
#include "startup/files.h"

resource app_data;

static constexpr const char* kDefaultCart = "poleii.a78";

void print_banner() {
  std::printf("                           Kestrel 7800 v0.12\n");
  std::printf("                     A 7800 console emulator for Linux\n");
  std::printf("\nKestrel 7800 starting...\n");
}

void print_usage() {
  std::printf("\nUse: 7800 [file] [options]\n");
  std::printf("-frame=#  Frame rate (1)\n");
  std::printf("-top=#\t  First scanline to display (24)\n");
  std::printf("-control=(key,stick)\n");
  std::printf("\t      Sets the controller to use\n");
  std::printf("-cal\t  Recalibrate joystick\n");
  std::printf("-nosound  Disable sound\n");
  std::printf("-nolimit    Turns off speed limiter\n");
  std::printf("-nostick  Disable joysticks\n");
  std::printf("-modex    Enables modex display\n");
}

// Texts longer than their buffer are refused, never cut: a shortened file
// name or value would quietly mean something else.
static void refuse_long_text(const char* what, const char* text, int limit) {
  std::printf("%s too long (more than %d characters): %.*s...\n", what, limit, 20, text);
}

// Reads a decimal number the way sscanf's "%d" does; leaves `field` alone
// when there is none.
static void read_decimal(const char* text, int* field) {
  int value;
  if (std::sscanf(text, "%d", &value) == 1) *field = value;
}

static int clamp(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

static void apply_option(const char* name, const char* value, int* no_stick) {
  if (std::strcmp(name, "-modex") == 0) {
    app_data.modex = 1;
    app_data.first_line = 0;
    std::printf("Mode-X enabled\n");
  }
  if (std::strcmp(name, "-nostick") == 0) *no_stick = 1;
  if (std::strcmp(name, "-nolimit") == 0) {
    app_data.limit = 0;
    std::printf("Speed limiter disabled\n");
  }
  if (std::strcmp(name, "-nosound") == 0) {
    app_data.sound_en = 0;
    std::printf("Sound disabled\n");
  }
  if (std::strcmp(name, "-control") == 0) {
    if (std::strcmp(value, "key") == 0) {
      app_data.stick = 0;
      app_data.stick_d = 0;
    }
    if (std::strcmp(value, "stick") == 0) {
      app_data.stick = 1;
      app_data.stick_d = 1;
      std::printf("Stick selected\n");
    }
  }
  if (std::strcmp(name, "-debug") == 0) app_data.debug = 1;
  if (std::strcmp(name, "-top") == 0) {
    read_decimal(value, &app_data.first_line);
    app_data.first_line = clamp(app_data.first_line, 0, 199);
  }
  if (std::strcmp(name, "-frame") == 0) {
    read_decimal(value, &app_data.fr);
    if (app_data.fr <= 0) app_data.fr = 1;
  }
  // Our own options.
  if (std::strcmp(name, "-cal") == 0) app_data.recal = 1;
  if (std::strcmp(name, "-headless") == 0) app_data.headless = 1;
  if (std::strcmp(name, "-frames") == 0) {
    read_decimal(value, &app_data.max_frames);
    if (app_data.max_frames < 0) app_data.max_frames = 0;
  }
  if (std::strcmp(name, "-snap") == 0) std::snprintf(app_data.snap, sizeof app_data.snap, "%s", value);
  if (std::strcmp(name, "-wav") == 0) std::snprintf(app_data.wav, sizeof app_data.wav, "%s", value);
  if (std::strcmp(name, "-scale") == 0) {
    read_decimal(value, &app_data.scale);
    app_data.scale = clamp(app_data.scale, 1, 4);
  }
}

// Splits "-name=value" the way strtok with "=" does: runs of "=" count as one
// and leading ones are skipped. Returns 1 when a part is too long.
static int split_option(const char* arg, char* name, char* value) {
  const char* p = arg;
  while (*p == '=') ++p;
  size_t name_len = std::strcspn(p, "=");
  if (name_len > static_cast<size_t>(kArgTextMax)) {
    refuse_long_text("Option name", arg, kArgTextMax);
    return 1;
  }
  std::memcpy(name, p, name_len);
  name[name_len] = '\0';
  p += name_len;
  while (*p == '=') ++p;
  size_t value_len = std::strcspn(p, "=");
  if (value_len == 0) return 0;  // no value: the last one stays
  if (value_len > static_cast<size_t>(kArgTextMax)) {
    refuse_long_text("Option value", arg, kArgTextMax);
    return 1;
  }
  std::memcpy(value, p, value_len);
  value[value_len] = '\0';
  return 0;
}

int parse_options(int argc, char** argv, char* cart_name) {
  char name[kArgTextMax + 1] = "";
  char value[kArgTextMax + 1] = "";
  int no_stick = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (std::strlen(arg) > static_cast<size_t>(kArgTextMax)) {
        refuse_long_text("Cartridge file name", arg, kArgTextMax);
        return 1;
      }
      std::strcpy(cart_name, arg);
      continue;
    }
    if (split_option(arg, name, value)) return 1;
    for (char* c = name; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    apply_option(name, value, &no_stick);
  }
  if (no_stick) {
    app_data.stick = 0;
    app_data.stick_d = 0;
  }
  return 0;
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

[[noreturn]] static void end_program() {
  close_error_log();
  std::fflush(stdout);
  std::exit(0);
}

int k7800_main(int argc, char** argv) {
  open_error_log("error.log");
  console_clear();
  // The library's configuration functions need its system layer. This one
  // opens no window and registers nothing at exit, so a run that ends before
  // the host starts leaves no settings file behind.
  install_allegro(SYSTEM_NONE, &errno, nullptr);
  set_config_file(kConfigFile);
  check_config();
  print_banner();
  if (argc <= 1) {
    print_usage();
    end_program();
  }
  get_config();
  set_program_directory(argv[0]);
  char cart_name[kArgTextMax + 1];
  std::strcpy(cart_name, kDefaultCart);
  app_data.scale = 1;
  if (parse_options(argc, argv, cart_name) != 0) end_program();
  std::printf("Setting up 7800 hardware...\n");
  if (init_7800() != 0) {
    std::printf("Could not initialize 7800 hardware\n");
    close_7800();
    end_program();
  }
  if (loadBios() != 0 || loadCart(cart_name) != 0) {
    close_7800();
    end_program();
  }
  // 2: the library could not start at all, and has said why.
  if (int failed = init_system(); failed != 0) {
    if (failed == 1) std::printf("Hardware init failed\n");
    close_7800();
    end_program();
  }
  if (!app_data.headless) {
    std::printf("\n\nPress ENTER key to start.\n");
    std::fflush(stdout);
    wait_for_enter();
    std::printf("enter pressed\n");
  }
  normal_mode();
  mainloop();
  if (app_data.snap[0] != '\0') save_snapshot(app_data.snap);
  close_system();
  close_7800();
  end_program();
}
