#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// '0' to '9' only: std::isdigit follows the C locale and takes an int.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The run of ASCII digits the text begins with; empty when it begins otherwise.
std::string_view leadingDigits(std::string_view text);

// One or more ASCII digits and nothing else (no sign, space or trailing
// text), worth at most `max`. Leading zeros are fine.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text, std::uint64_t max);

// As parseUnsignedDecimal after an optional "+" or "-", worth `min` to `max`.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text, std::int64_t min, std::int64_t max);

// Exactly `count` ASCII digits at `pos`, as in the fixed-width fields of a
// timestamp; `count` is at most 9 so that the value fits an int.
std::optional<int> fixedWidthDecimal(std::string_view text, std::size_t pos, std::size_t count);

// The digits after a decimal point as a count of units of 10^-places, the
// later ones dropped and missing ones taken as zeros: ("5", 3) is 500,
// ("123456", 3) is 123. Every byte of `digits` must be an ASCII digit;
// `places` is at most 9.
int fractionUnits(std::string_view digits, std::size_t places);

}  // namespace vesk
