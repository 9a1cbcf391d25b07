#include "agent/numbers.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/decimal.h"

namespace vesk {
namespace {

bool isRegexSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::int64_t> digitsAsInt64(std::string_view digits) {
  const auto value = parseUnsignedDecimal(digits, std::numeric_limits<std::int64_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> firstInteger(std::string_view text) {
  const auto start = std::find_if(text.begin(), text.end(), isAsciiDigit);
  if (start == text.end()) return std::nullopt;
  return digitsAsInt64(leadingDigits(text.substr(static_cast<std::size_t>(start - text.begin()))));
}

std::optional<std::int64_t> quotedKeyInteger(std::string_view text, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');

  for (std::size_t at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
    std::size_t pos = at + quoted.size();
    while (pos < text.size() && isRegexSpace(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != '=') continue;
    ++pos;
    while (pos < text.size() && isRegexSpace(text[pos])) ++pos;
    const std::string_view digits = leadingDigits(text.substr(pos));
    if (digits.empty()) continue;
    return digitsAsInt64(digits);
  }
  return std::nullopt;
}

}  // namespace vesk
