// The words of a command line and the numbers, labels and addresses in them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/monitor_internal.h"
#include "monitor/symbols.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void to_lower(char* line) {
  for (; *line != '\0'; ++line) *line = static_cast<char>(std::tolower(static_cast<unsigned char>(*line)));
}

int split_words(char* line, const char* words[kMaxWords + 1]) {
  int count = 0;
  char* p = line;
  while (count < kMaxWords) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') break;
    *p++ = '\0';
  }
  for (int i = count; i <= kMaxWords; ++i) words[i] = nullptr;
  return count;
}

std::string typed_word(const Session& session, const char* word) {
  if (session.line == nullptr || session.typed == nullptr) return word;
  return std::string(session.typed + (word - session.line), std::strlen(word));
}

bool parse_exact_hex(const char* word, uint32_t max, uint32_t* value) {
  if (word == nullptr) return false;
  const char* digits = (word[0] == '0' && word[1] == 'x') ? word + 2 : word;
  if (*digits == '\0' || std::strlen(digits) > 8) return false;
  uint32_t result = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (hex_digit(*p) < 0) return false;
    result = result * 16u + static_cast<uint32_t>(hex_digit(*p));
  }
  if (result > max) return false;
  *value = result;
  return true;
}

bool parse_label(const char* word, uint16_t* address) {
  if (word == nullptr || symbols_count() == 0) return false;
  char name[64];
  const char* plus = std::strchr(word, '+');
  const size_t length = plus != nullptr ? static_cast<size_t>(plus - word) : std::strlen(word);
  if (length == 0 || length >= sizeof name) return false;
  std::memcpy(name, word, length);
  name[length] = '\0';
  uint16_t value = 0;
  if (!symbol_value(name, &value)) return false;
  uint32_t offset = 0;
  if (plus != nullptr) {
    const char* digits = plus + 1;
    if (*digits == '\0' || std::strlen(digits) > 4) return false;
    for (const char* p = digits; *p != '\0'; ++p)
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    offset = static_cast<uint32_t>(std::strtoul(digits, nullptr, 16));
  }
  if (value + offset > 0xFFFF) return false;
  *address = static_cast<uint16_t>(value + offset);
  return true;
}

bool parse_address(const char* word, uint16_t* address) {
  if (parse_label(word, address)) return true;
  uint32_t value = 0;
  if (!parse_exact_hex(word, 0xFFFF, &value)) return false;
  *address = static_cast<uint16_t>(value);
  return true;
}

bool parse_decimal(const char* word, uint32_t max, uint32_t* value) {
  if (word == nullptr || *word == '\0' || std::strlen(word) > 9) return false;
  uint32_t result = 0;
  for (const char* p = word; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    result = result * 10u + static_cast<uint32_t>(*p - '0');
  }
  if (result > max) return false;
  *value = result;
  return true;
}

bool parse_count(const char* word, int64_t* count) {
  uint32_t value = 1;
  if (word != nullptr && (!parse_exact_hex(word, 0xFFFFFFFF, &value) || value == 0)) return false;
  *count = value;
  return true;
}
