#include "common/decimal.h"

#include <algorithm>
#include <charconv>

namespace vesk {
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

}  // namespace

std::string_view leadingDigits(std::string_view text) {
  const auto end = std::find_if_not(text.begin(), text.end(), isAsciiDigit);
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t max) {
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text, std::int64_t min, std::int64_t max) {
  // from_chars takes a minus sign but no plus sign, so a plus is dropped; the
  // minus stays so that the most negative value still parses.
  const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
  if (!allDigits(signed_ ? text.substr(1) : text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> fixedWidthDecimal(std::string_view text, std::size_t pos, std::size_t count) {
  if (count == 0 || count > 9 || pos > text.size() || text.size() - pos < count) return std::nullopt;
  const auto value = parseUnsignedDecimal(text.substr(pos, count), 999'999'999);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

int fractionUnits(std::string_view digits, std::size_t places) {
  int value = 0;
  for (std::size_t i = 0; i < places; ++i) value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return value;
}

}  // namespace vesk
