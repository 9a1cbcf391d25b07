#include "agent/tool_parsers_macos.h"

#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "agent/numbers.h"
#include "common/decimal.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void skipBlanks(std::string_view& text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
}

// Consumes `prefix` when the text starts with it.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!startsWith(text, prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::map<std::string, std::string> parseHardwareOverview(std::string_view json) {
  std::map<std::string, std::string> overview;
  try {
    const auto document = nlohmann::json::parse(sanitizeUtf8(json), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return overview;
    const auto list = document.find("SPHardwareDataType");
    if (list == document.end() || !list->is_array() || list->empty()) return overview;
    const auto& first = list->front();
    if (!first.is_object()) return overview;
    for (const auto& [key, value] : first.items()) {
      if (value.is_string()) overview.emplace(key, value.get<std::string>());
    }
  } catch (const std::exception&) {
    overview.clear();
  }
  return overview;
}

std::optional<ProductVersion> parseProductVersion(std::string_view text) {
  text = trimWhitespace(text);
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  while (true) {
    if (count == 3) return std::nullopt;
    const std::size_t dot = text.find('.');
    const auto part = digitsAsInt64(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // The system always names at least major and minor ("11.0", "26.0").
  if (count < 2) return std::nullopt;
  return ProductVersion{parts[0], parts[1], parts[2]};
}

std::optional<std::int64_t> parseSysctlBootTime(std::string_view text) {
  text = trimWhitespace(text);
  if (!consume(text, "{")) return std::nullopt;
  skipBlanks(text);
  if (!consume(text, "sec")) return std::nullopt;
  skipBlanks(text);
  if (!consume(text, "=")) return std::nullopt;
  skipBlanks(text);
  const std::string_view digits = leadingDigits(text);
  // The seconds end at the separator before "usec", never mid-word.
  const std::string_view rest = text.substr(digits.size());
  if (!rest.empty() && rest.front() != ',' && !isBlank(rest.front())) return std::nullopt;
  return digitsAsInt64(digits);
}

std::optional<std::string> parseIoregSerialNumber(std::string_view text) {
  constexpr std::string_view kKey = "\"IOPlatformSerialNumber\"";
  for (std::string_view line : splitLines(text)) {
    const std::size_t key = line.find(kKey);
    if (key == std::string_view::npos) continue;
    line.remove_prefix(key + kKey.size());
    skipBlanks(line);
    if (!consume(line, "=")) continue;
    skipBlanks(line);
    if (!consume(line, "\"")) continue;
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) continue;
    if (close == 0) return std::nullopt;
    return std::string(line.substr(0, close));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parseSysctlInteger(std::string_view text) {
  return parseUnsignedDecimal(trimWhitespace(text), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace vesk
