#include "monitor/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/fileio.h"

namespace {

// Far more than the listing of the largest program the machine can hold.
constexpr size_t kSymbolFileMax = 64u << 20;

// Listings and operands show at most this many characters of a name.
constexpr size_t kShownNameMax = 32;

struct Symbol {
  std::string name;
  std::string shown;  // the name as listings print it (symbol_at)
  uint16_t value;
  bool label;  // marks code or data placed by the program, not a constant
};

std::vector<Symbol> symbols;
constexpr size_t kLeftOut = SIZE_MAX;  // in by_name: a name read as a number
std::vector<std::string> read_as_numbers;  // names left out, as shown
std::unordered_map<uint16_t, size_t> by_value;        // the best name of a value
std::unordered_map<uint16_t, size_t> label_by_value;  // its first code label
std::unordered_map<std::string, size_t> by_name;      // lower-case name

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_hex_word(const std::string& word, size_t max_digits) {
  if (word.empty() || word.size() > max_digits) return false;
  for (char c : word)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Control characters and bytes above 7E come out as \xNN, so that a name
// cannot move the terminal's cursor or change its colours; a long name
// keeps its start and "...".
std::string shown_name(const std::string& name) {
  constexpr char kCut[] = "...";
  std::string shown;
  size_t cut_at = 0;  // the length of the whole pieces that fit before kCut
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    char piece[8];
    if (byte >= 0x20 && byte < 0x7F)
      std::snprintf(piece, sizeof piece, "%c", c);
    else
      std::snprintf(piece, sizeof piece, "\\x%02X", static_cast<unsigned>(byte));
    shown += piece;
    if (shown.size() <= kShownNameMax - (sizeof kCut - 1)) cut_at = shown.size();
  }
  if (shown.size() <= kShownNameMax) return shown;
  return shown.substr(0, cut_at) + kCut;
}

// dasm's local labels ("6.display") and names of its own start with a digit
// or a dot; they mean nothing to the developer outside their macro.
bool is_public_name(const std::string& name) {
  if (name.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  return std::isalpha(first) || first == '_';
}

void add(const std::string& name, uint32_t value, bool label) {
  if (!is_public_name(name) || value > 0xFFFF) return;
  const std::string key = lower(name);
  if (by_name.count(key)) return;
  // A command reads a word of hex digits as a number, always: "beef" as a
  // label could never be reached, and would stand for another address in
  // listings than the same word typed.
  if (is_hex_word(name, name.size())) {
    read_as_numbers.push_back(shown_name(name));
    by_name[key] = kLeftOut;
    return;
  }
  const uint16_t address = static_cast<uint16_t>(value);
  symbols.push_back({name, shown_name(name), address, label});
  const size_t index = symbols.size() - 1;
  by_name[key] = index;
  if (label && !label_by_value.count(address)) label_by_value[address] = index;
  auto known = by_value.find(address);
  if (known == by_value.end() || (label && !symbols[known->second].label)) by_value[address] = index;
}

// "name   c00a   (R )": the value in hex; "R" marks a label.
void read_symbol_line(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  std::string value;
  if (!(in >> name >> value) || !is_hex_word(value, 4)) return;
  std::string rest;
  std::getline(in, rest);
  add(name, static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16)),
      rest.find('R') != std::string::npos);
}

// A listing line: its number, the address and then, on a label's line, the
// name alone; an equate shows "name = $value" after the bytes it stands for.
void read_listing_line(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word && words.size() < 8;) words.push_back(word);
  if (words.size() < 3 || !is_hex_word(words[0], 6)) return;
  // dasm prints a label three or four spaces into its column (four after a
  // five-digit address), and an instruction or directive without bytes (one
  // assembled out, an ENDIF) six or more.
  constexpr size_t kLabelIndentMax = 4;
  const size_t tab = line.find_last_of('\t');
  const size_t name = tab == std::string::npos ? std::string::npos : line.find_first_not_of(' ', tab + 1);
  const bool label_column = name != std::string::npos && name - (tab + 1) <= kLabelIndentMax;
  if (words.size() == 3 && is_hex_word(words[1], 4)) {
    if (label_column)
      add(words[2], static_cast<uint32_t>(std::strtoul(words[1].c_str(), nullptr, 16)), true);
    return;
  }
  for (size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i + 1] != "=" || i + 2 >= words.size()) continue;
    const std::string& value = words[i + 2];
    if (value.size() > 1 && value[0] == '$' && is_hex_word(value.substr(1), 4))
      add(words[i], static_cast<uint32_t>(std::strtoul(value.c_str() + 1, nullptr, 16)), false);
    return;
  }
}

}  // namespace

void symbols_clear() {
  symbols.clear();
  read_as_numbers.clear();
  by_value.clear();
  label_by_value.clear();
  by_name.clear();
}

int symbols_load(const char* path) {
  read_as_numbers.clear();
  std::vector<uint8_t> bytes;
  if (fileio_read_whole_file(path, kSymbolFileMax, &bytes) != 0) return -1;
  symbols_clear();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool symbol_file = false;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line(text.substr(start, end - start));
    if (start == 0) symbol_file = line.rfind("--- Symbol List", 0) == 0;
    if (symbol_file)
      read_symbol_line(line);
    else
      read_listing_line(line);
    start = end + 1;
  }
  return symbols.empty() ? -1 : static_cast<int>(symbols.size());
}

int symbols_count() { return static_cast<int>(symbols.size()); }

const char* symbol_at(uint16_t address, bool labels_only) {
  const auto& table = labels_only ? label_by_value : by_value;
  auto found = table.find(address);
  return found == table.end() ? nullptr : symbols[found->second].shown.c_str();
}

const std::vector<std::string>& symbols_read_as_numbers() { return read_as_numbers; }

bool symbol_value(const char* name, uint16_t* value) {
  auto found = by_name.find(lower(name));
  if (found == by_name.end() || found->second == kLeftOut) return false;
  *value = symbols[found->second].value;
  return true;
}
