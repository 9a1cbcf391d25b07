#include "common/env_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/decimal.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace {

bool isKeyCharacter(char c) { return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The value after "KEY=", or nothing when its quoting is broken.
std::optional<std::string> envValue(std::string_view rest) {
  std::string value;
  if (!rest.empty() && rest.front() == '"') {
    for (std::size_t i = 1; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c == '"') return value;
      // Inside double quotes the shell only unescapes these four.
      if (c == '\\' && i + 1 < rest.size() && std::string_view("\"\\$`").find(rest[i + 1]) != std::string_view::npos) {
        value += rest[++i];
      } else {
        value += c;
      }
    }
    return std::nullopt;
  }
  if (!rest.empty() && rest.front() == '\'') {
    const auto end = rest.find('\'', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, end - 1));
  }
  rest = trimWhitespace(rest);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    value += rest[i];
  }
  return value;
}

}  // namespace

std::map<std::string, std::string> parseEnvFile(std::string_view text) {
  std::map<std::string, std::string> fields;
  const std::string valid = sanitizeUtf8(text);
  for (std::string_view line : splitLines(valid)) {
    line = trimWhitespace(line);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimWhitespace(line.substr(0, equals));
    if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyCharacter)) continue;
    if (auto value = envValue(trimWhitespace(line.substr(equals + 1)))) fields[std::string(key)] = std::move(*value);
  }
  return fields;
}

}  // namespace vesk
