#include "startup/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/fileio.h"
#include "host/keys.h"
#include "machine/cart.h"
#include "machine/vmachine.h"
#include "settings/ini_file.h"
#include "settings/resource.h"
#include "settings/settings_table.h"

static constexpr const char* kSection = "config";
static constexpr const char* kKeysSection = "keys";

static bool config_on_disk = false;  // k7800.cfg was there when the run started

// The settings file is read by us alone, whole and at most this large: a
// settings file is a few hundred bytes.
constexpr size_t kConfigFileMax = 1u << 20;

static bool refuse_config_file(const std::string& why) {
  std::printf("Could not read the settings file %s: %s\n", kConfigFile, why.c_str());
  return false;
}

bool load_config_file() {
  ini_parse("", &settings_file);
  config_on_disk = false;
  std::vector<uint8_t> bytes;
  const int error = fileio_read_whole_file(kConfigFile, kConfigFileMax, &bytes);
  if (error == ENOENT) return true;
  if (error == EINVAL) return refuse_config_file("not a regular file");
  if (error == EFBIG) return refuse_config_file("larger than 1 MB, so no settings file of ours");
  if (error != 0) return refuse_config_file(std::strerror(error));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!ini_is_text(text)) return refuse_config_file("not a text file");
  ini_parse(text, &settings_file);
  config_on_disk = true;
  return true;
}

bool save_config_file() {
  if (!settings_file.changed) return true;
  if (const char* what = output_guard_conflict(kConfigFile, "settings")) {
    std::printf("The settings file %s would overwrite %s; it is not written\n", kConfigFile, what);
    return false;
  }
  const std::string text = ini_text(settings_file);
  OutputFile out;
  if (!output_open(&out, kConfigFile) || !fileio_write_all(out.fd, text.data(), text.size()) ||
      !output_commit(&out)) {
    const int why = errno;
    output_discard(&out);
    std::printf("Could not write the settings file %s: %s; it is as it was\n", kConfigFile,
                std::strerror(why));
    return false;
  }
  settings_file.changed = false;
  config_on_disk = true;
  return true;
}

// A new file holds every [config] key at its default, then every console key.
void create_default_config() {
  if (config_on_disk) return;
  for (const Setting& setting : kSettings) {
    if (setting.key == nullptr) continue;
    ini_set(&settings_file, kSection, setting.key,
            setting.word != nullptr ? setting.word : std::to_string(setting.initial));
  }
  for (int i = 0; i < kKeyControls; ++i) {
    ini_set(&settings_file, kKeysSection, key_control_setting(i), key_name(key_control_default(i)));
  }
}

// The value of a key, or nullptr when the file has none.
static const char* config_value(const char* section, const char* key) {
  static std::string value;
  return ini_get(settings_file, section, key, &value) ? value.c_str() : nullptr;
}

// A key missing from [keys] keeps its default; a name that is no key says so
// and keeps it too.
static void read_keys() {
  reset_key_controls();
  for (int i = 0; i < kKeyControls; ++i) {
    const char* text = config_value(kKeysSection, key_control_setting(i));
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
  const char* text = config_value(kSection, setting.key);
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
static std::string read_word(const char* name) {
  const char* text = config_value(kSection, name);
  return text != nullptr ? text : setting_for_key(name)->word;
}

void read_config() {
  read_keys();
  for (const Setting& setting : kSettings) {
    if (setting.key != nullptr && setting.field != nullptr) read_number(setting);
  }

  std::string path = read_word("path");
  if (path.size() > static_cast<size_t>(kPathMax)) {
    std::printf("Setting \"path\" too long (more than %d characters), ignored\n", kPathMax);
    path = setting_for_key("path")->word;
  }
  std::snprintf(app_data.path, sizeof app_data.path, "%s", path.c_str());

  const char* given = config_value(kSection, "sound_device");
  std::string device = given != nullptr ? given : "";
  if (device.size() > static_cast<size_t>(kSoundDeviceNameMax)) {
    std::printf("Setting \"sound_device\" too long (more than %d characters), ignored\n",
                kSoundDeviceNameMax);
    device = "";
  }
  std::snprintf(app_data.sound_device, sizeof app_data.sound_device, "%s", device.c_str());

  const std::string control = read_word("control");
  if (control == "key") {
    app_data.stick = 0;
  } else if (control == "stick") {
    app_data.stick = 1;
  } else {
    std::printf("Setting \"control\" = %s is neither key nor stick, using key\n", control.c_str());
  }
}

bool store_sound_device() {
  ini_set(&settings_file, kSection, "sound_device", app_data.sound_device);
  return save_config_file();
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
