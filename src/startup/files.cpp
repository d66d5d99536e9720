#include "startup/files.h"

#include <allegro.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/fileio.h"
#include "host/keys.h"
#include "machine/cart.h"
#include "machine/vmachine.h"
#include "settings/resource.h"
#include "startup/settings.h"

static constexpr const char* kSection = "config";
static constexpr const char* kKeysSection = "keys";

bool config_file_usable() {
  struct stat info {};
  if (stat(kConfigFile, &info) != 0) {
    if (errno == ENOENT) return true;
  } else if (FILE* file = fileio_open_regular(kConfigFile)) {
    std::fclose(file);
    return true;
  }
  std::printf("Could not read the settings file %s: %s\n", kConfigFile,
              errno == EINVAL ? "not a regular file" : std::strerror(errno));
  return false;
}

void check_config() {
  if (FILE* existing = std::fopen(kConfigFile, "r")) {
    std::fclose(existing);
    return;
  }
  set_config_int(kSection, "debug", 0);
  set_config_int(kSection, "fr", 1);
  set_config_int(kSection, "first_line", 32);
  set_config_string(kSection, "control", "key");
  set_config_int(kSection, "stick_d", 0);
  set_config_int(kSection, "stick", 0);
  set_config_int(kSection, "sound_en", 1);
  set_config_int(kSection, "limit", 1);
  set_config_int(kSection, "sound_buf", 1024);
  set_config_int(kSection, "modex", 0);
  set_config_int(kSection, "controller1", 1);
  set_config_int(kSection, "controller2", 1);
  set_config_int(kSection, "left_difficulty", 1);
  set_config_int(kSection, "right_difficulty", 1);
  set_config_string(kSection, "path", ".");
  for (int i = 0; i < kKeyControls; ++i) {
    set_config_string(kKeysSection, key_control_setting(i), key_name(key_control_default(i)));
  }
}

// A key missing from [keys] keeps its default; a name that is no key says so
// and keeps it too.
static void read_keys() {
  reset_key_controls();
  for (int i = 0; i < kKeyControls; ++i) {
    const char* text = get_config_string(kKeysSection, key_control_setting(i), nullptr);
    if (text == nullptr) continue;
    if (const int scancode = key_from_name(text); scancode != 0) {
      bind_key_control(i, scancode);
    } else {
      std::printf("Key setting \"%s\" = %s is no key name, using %s\n", key_control_setting(i),
                  text, key_name(key_control_default(i)));
    }
  }
}

// A number that is not one (a word typed by hand) gives the default; one out
// of range its nearest end. Each says so in one line.
static void read_numeric_key(const char* name) {
  const NumericSetting* setting = setting_for_key(name);
  const char* text = get_config_string(kSection, name, nullptr);
  if (text == nullptr) {
    app_data.*setting->field = setting->fallback;
    return;
  }
  const std::string shown = std::string("Setting \"") + name + "\" = ";
  if (!store_setting(*setting, shown.c_str(), text)) {
    std::printf("%s%s is not a number, using %d\n", shown.c_str(), text, setting->fallback);
    app_data.*setting->field = setting->fallback;
  }
}

void get_config() {
  read_keys();
  for (const char* name : {"debug", "fr", "first_line", "sound_en", "limit", "sound_buf", "modex",
                           "controller1", "controller2", "left_difficulty", "right_difficulty"}) {
    read_numeric_key(name);
  }

  const char* path = get_config_string(kSection, "path", ".");
  if (std::strlen(path) > static_cast<size_t>(kPathMax)) {
    std::printf("Setting \"path\" too long (more than %d characters), ignored\n", kPathMax);
    path = ".";
  }
  std::snprintf(app_data.path, sizeof app_data.path, "%s", path);

  const char* device = get_config_string(kSection, "sound_device", "");
  if (std::strlen(device) > static_cast<size_t>(kSoundDeviceNameMax)) {
    std::printf("Setting \"sound_device\" too long (more than %d characters), ignored\n",
                kSoundDeviceNameMax);
    device = "";
  }
  std::snprintf(app_data.sound_device, sizeof app_data.sound_device, "%s", device);

  const char* control = get_config_string(kSection, "control", "key");
  if (std::strcmp(control, "key") == 0) {
    app_data.stick = 0;
  } else if (std::strcmp(control, "stick") == 0) {
    app_data.stick = 1;
  } else {
    std::printf("Setting \"control\" = %s is neither key nor stick, using key\n", control);
  }
}

void store_sound_device() {
  set_config_string(kSection, "sound_device", app_data.sound_device);
  flush_config_file();
}

// Opens a regular file for binary reading; directories and other special
// files count as files that cannot be opened, and a FIFO never blocks.
static FILE* open_image(const char* name) { return fileio_open_regular(name); }

// Reads a whole image of at most `limit` bytes; one byte more tells that the
// file is larger. False when the file cannot be opened or read.
static bool read_image(const char* name, size_t limit, std::vector<uint8_t>* bytes) {
  FILE* file = open_image(name);
  if (file == nullptr) return false;
  bytes->resize(limit + 1);
  size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  bytes->resize(got);
  return !failed;
}

int loadBios() {
  std::vector<uint8_t> image;
  if (!read_image(kBiosFile, kBiosLarge, &image)) {
    std::printf("Error loading 7800.rom\n");
    return 1;
  }
  std::string report;
  const int result = cart_load_bios(image.data(), image.size(), &report);
  std::fputs(report.c_str(), stdout);
  return result;
}

static bool has_directory(const char* name) {
  return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr;
}

int loadCart(const char* name) {
  char full_name[kFullNameMax + 1];
  const char* prefix = has_directory(name) ? "" : app_data.path;
  if (std::strlen(prefix) + std::strlen(name) > static_cast<size_t>(kFullNameMax)) {
    std::printf("Cartridge file name too long (more than %d characters)\n", kFullNameMax);
    return -1;
  }
  std::snprintf(full_name, sizeof full_name, "%s%s", prefix, name);
  std::printf("Load Cartridge: %s\n", full_name);

  std::vector<uint8_t> image;
  if (!read_image(full_name, kCartHeaderBytes + kCartImageMax, &image)) {
    std::printf("Error loading cartridge: %s\n", full_name);
    return -1;
  }
  if (image.size() > kCartHeaderBytes + kCartImageMax) {
    std::printf("Cartridge image is larger than %zu MB\n", kCartImageMax >> 20);
    return -1;
  }
  std::string report;
  const int result = cart_load(image.data(), image.size(), &report);
  std::fputs(report.c_str(), stdout);
  return result == 0 ? 0 : -1;
}
