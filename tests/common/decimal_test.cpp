#include "common/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vesk {
namespace {

constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();

TEST(ParseUnsignedDecimal, AcceptsOnlyDigitsUpToTheLimit) {
  struct Case {
    std::string text;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"65534", 65535, 65534},                                  // one below the limit
      {"65535", 65535, 65535},                                  // the limit
      {"65536", 65535, std::nullopt},                           // one past the limit
      {"0065535", 65535, 65535},                                // leading zeros do not count
      {"0", 0, 0},                                              // zero with a zero limit
      {"18446744073709551615", kUint64Max, kUint64Max},         // 20 digits, the largest
      {"18446744073709551616", kUint64Max, std::nullopt},       // 20 digits, one too many
      {"99999999999999999999999", kUint64Max, std::nullopt},    // far too long
      {"+5", kUint64Max, std::nullopt},                         // no plus
      {"-0", kUint64Max, std::nullopt},                         // no minus, even for zero
      {"", kUint64Max, std::nullopt},                           // empty
      {" 5", kUint64Max, std::nullopt},                         // leading space
      {"5 ", kUint64Max, std::nullopt},                         // trailing space
      {"5a", kUint64Max, std::nullopt},                         // trailing letter
      {"0x10", kUint64Max, std::nullopt},                       // hexadecimal
      {"1.5", kUint64Max, std::nullopt},                        // fraction
      {"\xd9\xa3", kUint64Max, std::nullopt},                   // Arabic-Indic three
      {std::string("1\0", 2), kUint64Max, std::nullopt},        // embedded zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseUnsignedDecimal(c.text, c.max), c.expected) << '"' << c.text << "\" max " << c.max;
  }
}

TEST(ParseSignedDecimal, AcceptsOneSignAndDigitsWithinTheLimits) {
  struct Case {
    std::string text;
    std::int64_t min;
    std::int64_t max;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"+12", kInt64Min, kInt64Max, 12},                                   // explicit plus
      {"-7", kInt64Min, kInt64Max, -7},                                    // minus
      {"0", kInt64Min, kInt64Max, 0},                                      // zero
      {"-0", kInt64Min, kInt64Max, 0},                                     // negative zero
      {"-0", 0, kInt64Max, 0},                                             // negative zero is no negative value
      {"007", kInt64Min, kInt64Max, 7},                                    // leading zeros
      {"9223372036854775807", kInt64Min, kInt64Max, kInt64Max},            // largest
      {"-9223372036854775808", kInt64Min, kInt64Max, kInt64Min},           // smallest
      {"9223372036854775808", kInt64Min, kInt64Max, std::nullopt},         // one past the largest
      {"-9223372036854775809", kInt64Min, kInt64Max, std::nullopt},        // one below the smallest
      {"99999999999999999999", kInt64Min, kInt64Max, std::nullopt},        // 20 digits
      {"99", -100, 100, 99},                                               // one below the limit
      {"100", -100, 100, 100},                                             // the limit
      {"101", -100, 100, std::nullopt},                                    // one past the limit
      {"-100", -100, 100, -100},                                           // the lower limit
      {"-101", -100, 100, std::nullopt},                                   // one below the lower limit
      {"-1", 0, 100, std::nullopt},                                        // negative where none is allowed
      {"12 ", kInt64Min, kInt64Max, std::nullopt},                         // trailing space
      {" 12", kInt64Min, kInt64Max, std::nullopt},                         // leading space
      {"", kInt64Min, kInt64Max, std::nullopt},                            // empty
      {"+", kInt64Min, kInt64Max, std::nullopt},                           // sign alone
      {"-", kInt64Min, kInt64Max, std::nullopt},                           // sign alone
      {"+-5", kInt64Min, kInt64Max, std::nullopt},                         // two signs
      {"-+5", kInt64Min, kInt64Max, std::nullopt},                         // two signs
      {"1a", kInt64Min, kInt64Max, std::nullopt},                          // trailing letter
      {"0x10", kInt64Min, kInt64Max, std::nullopt},                        // hexadecimal
      {"1.5", kInt64Min, kInt64Max, std::nullopt},                         // fraction
      {"1e3", kInt64Min, kInt64Max, std::nullopt},                         // exponent
      {"\xd9\xa3", kInt64Min, kInt64Max, std::nullopt},                    // Arabic-Indic three
      {std::string("1\0", 2), kInt64Min, kInt64Max, std::nullopt},         // embedded zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSignedDecimal(c.text, c.min, c.max), c.expected) << '"' << c.text << '"';
  }
}

TEST(FixedWidthDecimal, ReadsExactlyTheGivenDigits) {
  struct Case {
    std::string_view text;
    std::size_t pos;
    std::size_t count;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"2024-05-01", 0, 4, 2024},              // a year
      {"2024-05-01", 5, 2, 5},                 // a month with its leading zero
      {"2024-05-01", 8, 2, 1},                 // the last field
      {"2024-05-01", 9, 2, std::nullopt},      // runs past the end
      {"2024-05-01", 11, 2, std::nullopt},     // starts past the end
      {"2024-05-01", 3, 2, std::nullopt},      // covers the dash
      {"+5", 0, 2, std::nullopt},              // no sign
      {"999999999", 0, 9, 999'999'999},        // the widest field
      {"1234567890", 0, 10, std::nullopt},     // wider than an int holds
      {"12", 0, 0, std::nullopt},              // no digits asked for
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixedWidthDecimal(c.text, c.pos, c.count), c.expected) << c.text << " at " << c.pos;
  }
}

TEST(LeadingDigits, IsTheRunAtTheStart) {
  EXPECT_EQ(leadingDigits("123 kB"), "123");
  EXPECT_EQ(leadingDigits("kB 123"), "");
  EXPECT_EQ(leadingDigits(""), "");
  EXPECT_EQ(leadingDigits("-5"), "");
  EXPECT_EQ(leadingDigits("42"), "42");
}

TEST(FractionUnits, ScalesTheDigitsAfterThePoint) {
  struct Case {
    std::string_view digits;
    std::size_t places;
    int expected;
  };
  const Case cases[] = {
      {"5", 3, 500},                    // padded with zeros
      {"123", 3, 123},                  // exactly the places
      {"123456", 3, 123},               // later digits dropped, not rounded
      {"999", 3, 999},                  // never rounds up into the next unit
      {"", 3, 0},                       // no digits
      {"000000001", 9, 1},              // nanoseconds
      {"5", 9, 500'000'000},            // half a second in nanoseconds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fractionUnits(c.digits, c.places), c.expected) << c.digits << " to " << c.places;
  }
}

}  // namespace
}  // namespace vesk
