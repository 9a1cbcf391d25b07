#include "app/reporting/retry_after.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "common/decimal.h"

namespace vesk::report_api {
namespace {

constexpr double kDefaultWait = 60;

std::string_view takeDigits(std::string_view text, std::size_t& position) {
  const std::string_view digits = leadingDigits(text.substr(position));
  position += digits.size();
  return digits;
}

// The exponent's value, saturated far beyond double's range.
std::int64_t saturatedExponent(bool negative, std::string_view digits) {
  constexpr std::uint64_t kFar = 1'000'000;
  const auto value = static_cast<std::int64_t>(parseUnsignedDecimal(digits, kFar).value_or(kFar));
  return negative ? -value : value;
}

// A decimal number: optional sign, digits with an optional fraction (at
// least one digit in all), an optional exponent, and nothing else: no
// spaces, "inf", "nan" or hexadecimal, which std::from_chars would take.
std::optional<double> strictDecimal(std::string_view text) {
  std::size_t position = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) ++position;
  const auto integer = takeDigits(text, position);
  std::string_view fraction;
  if (position < text.size() && text[position] == '.') {
    ++position;
    fraction = takeDigits(text, position);
  }
  if (integer.empty() && fraction.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    ++position;
    bool exponentNegative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
      exponentNegative = text[position] == '-';
      ++position;
    }
    const auto digits = takeDigits(text, position);
    if (digits.empty()) return std::nullopt;
    exponent = saturatedExponent(exponentNegative, digits);
  }
  if (position != text.size()) return std::nullopt;

  // std::from_chars takes "-" but not "+".
  const std::string_view unsigned_ = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
  if (error == std::errc() && end == unsigned_.data() + unsigned_.size()) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: too large in magnitude, or too close to zero. The
  // position of the first significant digit tells which.
  const std::string significand = std::string(integer) + std::string(fraction);
  const auto first = significand.find_first_not_of('0');
  if (first == std::string::npos) return negative ? -0.0 : 0.0;
  const std::int64_t magnitude = static_cast<std::int64_t>(integer.size()) - static_cast<std::int64_t>(first) + exponent;
  if (magnitude <= 0) return negative ? -0.0 : 0.0;
  return negative ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
}

}  // namespace

double retryAfterSeconds(std::optional<std::string_view> header) {
  const double seconds = strictDecimal(header.value_or("60")).value_or(kDefaultWait);
  return std::clamp(seconds, 1.0, kLongestRetryAfterSeconds);
}

double retryAfterSeconds(const HttpAnswer& answer) {
  const auto header = answer.header("Retry-After");
  return header ? retryAfterSeconds(std::optional<std::string_view>(*header)) : retryAfterSeconds(std::nullopt);
}

}  // namespace vesk::report_api
