#include "settings/ini_file.h"

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

IniFile settings_file;

namespace {

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool same_name(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// "[name]" gives name.
bool section_name(std::string_view line, std::string_view* name) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() != '[') return false;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return false;
  *name = trimmed(text.substr(1, close - 1));
  return true;
}

// "key = value"; comments start with '#' or ';'.
bool key_line(std::string_view line, std::string_view* key, std::string_view* value) {
  const std::string_view text = trimmed(line);
  if (text.empty() || text.front() == '#' || text.front() == ';' || text.front() == '[') return false;
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  *key = trimmed(text.substr(0, equals));
  *value = trimmed(text.substr(equals + 1));
  return !key->empty();
}

// The lines [*begin, *end) of `section`, its header excluded; false when the
// file has no such section. Keys above every section make the section "".
bool find_section(const IniFile& ini, const char* section, size_t* begin, size_t* end) {
  bool inside = section[0] == '\0';
  bool found = inside;
  *begin = 0;
  *end = ini.lines.size();
  for (size_t n = 0; n < ini.lines.size(); ++n) {
    std::string_view name;
    if (!section_name(ini.lines[n], &name)) continue;
    if (inside) {
      *end = n;
      return true;
    }
    if (same_name(name, section)) {
      inside = found = true;
      *begin = n + 1;
    }
  }
  return found;
}

}  // namespace

bool ini_is_text(std::string_view text) {
  for (size_t n = 0; n < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[n]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
      ++n;
      continue;
    }
    const int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || n + length > text.size()) return false;
    for (int i = 1; i < length; ++i) {
      if ((static_cast<uint8_t>(text[n + i]) & 0xC0) != 0x80) return false;
    }
    n += static_cast<size_t>(length);
  }
  return true;
}

void ini_parse(std::string_view text, IniFile* ini) {
  ini->lines.clear();
  ini->changed = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ini->lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string ini_text(const IniFile& ini) {
  std::string text;
  for (const std::string& line : ini.lines) text += line + "\n";
  return text;
}

bool ini_get(const IniFile& ini, const char* section, const char* key, std::string* value) {
  size_t begin = 0;
  size_t end = 0;
  if (!find_section(ini, section, &begin, &end)) return false;
  for (size_t n = begin; n < end; ++n) {
    std::string_view name;
    std::string_view text;
    if (key_line(ini.lines[n], &name, &text) && same_name(name, key)) {
      *value = std::string(text);
      return true;
    }
  }
  return false;
}

void ini_set(IniFile* ini, const char* section, const char* key, const std::string& value) {
  const std::string line = std::string(key) + " = " + value;
  ini->changed = true;
  size_t begin = 0;
  size_t end = 0;
  if (!find_section(*ini, section, &begin, &end)) {
    if (!ini->lines.empty() && !trimmed(ini->lines.back()).empty()) ini->lines.emplace_back();
    ini->lines.push_back(std::string("[") + section + "]");
    ini->lines.push_back(line);
    return;
  }
  size_t after_last_key = begin;
  for (size_t n = begin; n < end; ++n) {
    std::string_view name;
    std::string_view text;
    if (!key_line(ini->lines[n], &name, &text)) continue;
    if (same_name(name, key)) {
      ini->lines[n] = line;
      return;
    }
    after_last_key = n + 1;
  }
  ini->lines.insert(ini->lines.begin() + static_cast<std::ptrdiff_t>(after_last_key), line);
}

std::vector<std::string> ini_sections(const IniFile& ini) {
  std::vector<std::string> names;
  std::string_view name;
  std::string_view key;
  std::string_view value;
  for (const std::string& line : ini.lines) {
    if (section_name(line, &name)) {
      names.emplace_back(name);
    } else if (names.empty() && key_line(line, &key, &value)) {
      names.emplace_back();
    }
  }
  return names;
}

std::string ini_section_text(const IniFile& ini, const std::string& section) {
  size_t begin = 0;
  size_t end = 0;
  if (!find_section(ini, section.c_str(), &begin, &end)) return "";
  std::string text = section.empty() ? "" : "[" + section + "]\n";
  for (size_t n = begin; n < end; ++n) text += ini.lines[n] + "\n";
  return text;
}
