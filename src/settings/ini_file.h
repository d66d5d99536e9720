// The settings file's format, read and written by us: "[section]" lines,
// "key = value" lines, and every other line (comments, blanks, what we do
// not know) kept exactly as it stands. Keys and sections are found in any
// case; the first of two equal keys is the one read and changed. A key set
// that is not there yet goes after the last key of its section, a section
// that is not there after a blank line at the end.
//
// A leaf: it reads and writes no file; start-up does (startup/files.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IniFile {
  std::vector<std::string> lines;  // without their "\n"
  bool changed = false;            // set since it was read
};

// True when `text` can be a settings file: UTF-8 without control characters
// other than tab, carriage return and newline.
bool ini_is_text(std::string_view text);
void ini_parse(std::string_view text, IniFile* ini);
std::string ini_text(const IniFile& ini);

// The value of `key` in `section`, blanks around it removed; false when the
// key is missing.
bool ini_get(const IniFile& ini, const char* section, const char* key, std::string* value);
void ini_set(IniFile* ini, const char* section, const char* key, const std::string& value);

// The names of the sections, in the order of the file ("" for keys above
// the first section).
std::vector<std::string> ini_sections(const IniFile& ini);
// A section's lines, its "[name]" line first.
std::string ini_section_text(const IniFile& ini, const std::string& section);

// The settings file of this run (settings/resource.h kConfigFile) as read,
// with the changes the run has made.
extern IniFile settings_file;
