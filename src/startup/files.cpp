#include "startup/files.h"

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
#include "settings/settings_table.h"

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

// A new file holds every [config] key at its default, then every console key.
void create_default_config() {
  if (FILE* existing = std::fopen(kConfigFile, "r")) {
    std::fclose(existing);
    return;
  }
  for (const Setting& setting : kSettings) {
    if (setting.key == nullptr) continue;
    if (setting.word != nullptr) {
      set_config_string(kSection, setting.key, setting.word);
    } else {
      set_config_int(kSection, setting.key, setting.initial);
    }
  }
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
static void read_number(const Setting& setting) {
  const char* text = get_config_string(kSection, setting.key, nullptr);
  if (text == nullptr) {
    app_data.*setting.field = setting.initial;
    return;
  }
  const std::string shown = std::string("Setting \"") + setting.key + "\" = ";
  if (!store_setting(setting, shown.c_str(), text)) {
    std::printf("%s%s is not a number, using %d\n", shown.c_str(), text, setting.initial);
    app_data.*setting.field = setting.initial;
  }
}

// A missing word gives its default too.
static const char* read_word(const char* name) {
  return get_config_string(kSection, name, setting_for_key(name)->word);
}

void read_config() {
  read_keys();
  for (const Setting& setting : kSettings) {
    if (setting.key != nullptr && setting.field != nullptr) read_number(setting);
  }

  const char* path = read_word("path");
  if (std::strlen(path) > static_cast<size_t>(kPathMax)) {
    std::printf("Setting \"path\" too long (more than %d characters), ignored\n", kPathMax);
    path = setting_for_key("path")->word;
  }
  std::snprintf(app_data.path, sizeof app_data.path, "%s", path);

  const char* device = get_config_string(kSection, "sound_device", "");
  if (std::strlen(device) > static_cast<size_t>(kSoundDeviceNameMax)) {
    std::printf("Setting \"sound_device\" too long (more than %d characters), ignored\n",
                kSoundDeviceNameMax);
    device = "";
  }
  std::snprintf(app_data.sound_device, sizeof app_data.sound_device, "%s", device);

  const char* control = read_word("control");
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

std::string program_directory() {
  char exe[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", exe, PATH_MAX);
  if (length <= 0) return "";
  const std::string path(exe, static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1);
}

static bool exists_as_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

static std::string folder_of(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

// The name with its folder resolved, so that the start-up line says plainly
// where the file is.
static std::string absolute_name(const std::string& path) {
  const std::string folder = folder_of(path);
  char resolved[PATH_MAX + 1];
  if (realpath(folder.empty() ? "." : folder.c_str(), resolved) == nullptr) return path;
  std::string name = resolved;
  if (name.back() != '/') name += '/';
  return name + path.substr(folder.size());
}

std::string find_bios_file(const std::string& cart_file) {
  std::string settings_path = app_data.path;
  if (!settings_path.empty() && settings_path.back() != '/') settings_path += '/';
  const std::string places[] = {"", folder_of(cart_file), program_directory(), settings_path};
  for (const std::string& place : places) {
    const std::string candidate = place + kBiosFile;
    if (exists_as_file(candidate)) return absolute_name(candidate);
  }
  return "";
}

std::string default_cart_file() {
  if (std::string poleii = kFirstDefaultCart; exists_as_file(poleii)) return "./" + poleii;
  if (const std::string in_path = std::string(app_data.path) + kFirstDefaultCart; exists_as_file(in_path))
    return in_path;
  return program_directory() + kDemoCart;
}

int load_bios_file(const std::string& path) {
  if (path.empty()) {
    std::printf("Error loading 7800.rom: none in the current directory, beside the cartridge, "
                "beside the program or in the cartridge path\n");
    return 1;
  }
  std::printf("BIOS: %s\n", path.c_str());
  std::vector<uint8_t> image;
  if (const int error = fileio_read_whole_file(path.c_str(), kBiosLarge, &image); error != 0) {
    if (error == EFBIG) {
      std::printf("Error loading 7800.rom: a BIOS image holds 4 KB or 16 KB, this one is larger\n");
    } else {
      std::printf("Error loading 7800.rom\n");
    }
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

int load_cart_file(const char* name) {
  char full_name[kFullNameMax + 1];
  const char* prefix = has_directory(name) ? "" : app_data.path;
  if (std::strlen(prefix) + std::strlen(name) > static_cast<size_t>(kFullNameMax)) {
    std::printf("Cartridge file name too long (more than %d characters)\n", kFullNameMax);
    return 1;
  }
  std::snprintf(full_name, sizeof full_name, "%s%s", prefix, name);
  std::printf("Load Cartridge: %s\n", full_name);

  std::vector<uint8_t> image;
  if (const int error = fileio_read_whole_file(full_name, kCartHeaderBytes + kCartImageMax, &image);
      error != 0) {
    if (error == EFBIG) {
      std::printf("Cartridge image is larger than %zu MB\n", kCartImageMax >> 20);
    } else {
      std::printf("Error loading cartridge: %s\n", full_name);
    }
    return 1;
  }
  std::string report;
  const int result = cart_load(image.data(), image.size(), &report);
  std::fputs(report.c_str(), stdout);
  return result;
}
