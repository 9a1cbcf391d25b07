#include "common/update/update_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace vesk {
namespace {

TEST(UpdateVersionTest, ParsesOnlyCanonicalThreePartText) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<std::int64_t>> parts;  // nothing: refused
    std::string_view description;
  };
  const Case cases[] = {
      {"1.2.3", std::vector<std::int64_t>{1, 2, 3}, "1.2.3"},
      {"0.0.0", std::vector<std::int64_t>{0, 0, 0}, "0.0.0"},                        // zero is canonical
      {"999999.999999.999999", std::vector<std::int64_t>{999999, 999999, 999999}, "999999.999999.999999"},
      {"2026.1.0", std::vector<std::int64_t>{26, 1, 0}, "26.1.0"},                   // the year spelling of 26
      {"2025.1.0", std::vector<std::int64_t>{2025, 1, 0}, "2025.1.0"},               // no other rewrite
      {"2027.1.0", std::vector<std::int64_t>{2027, 1, 0}, "2027.1.0"},
      {"1.2026.0", std::vector<std::int64_t>{1, 2026, 0}, "1.2026.0"},               // only the first part
      {"1.2", std::nullopt, ""},                                                     // too few parts
      {"1.2.3.4", std::nullopt, ""},                                                 // too many parts
      {"", std::nullopt, ""},
      {"1..3", std::nullopt, ""},                                                    // empty middle piece
      {"1.2.", std::nullopt, ""},                                                    // trailing dot
      {".1.2", std::nullopt, ""},                                                    // leading dot
      {"01.2.3", std::nullopt, ""},                                                  // leading zeros
      {"1.02.3", std::nullopt, ""},
      {"1.2.007", std::nullopt, ""},
      {"1.2.00", std::nullopt, ""},
      {"1.2.-3", std::nullopt, ""},                                                  // sign
      {"+1.2.3", std::nullopt, ""},
      {" 1.2.3", std::nullopt, ""},                                                  // white space is not trimmed
      {"1.2.3\n", std::nullopt, ""},
      {"1.2.1234567", std::nullopt, ""},                                             // seven digits
      {"1.2.\xd9\xa3", std::nullopt, ""},                                            // Arabic-Indic digit three
      {"1.2.3a", std::nullopt, ""},
      {"1.2.0x1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const auto version = UpdateVersion::parse(c.text);
    ASSERT_EQ(version.has_value(), c.parts.has_value());
    if (!version) continue;
    EXPECT_EQ(version->parts(), *c.parts);
    EXPECT_EQ(version->description(), c.description);
  }
}

TEST(UpdateVersionTest, OrdersNumerically) {
  struct Case {
    std::string_view lower;
    std::string_view higher;
  };
  const Case cases[] = {
      {"1.9.9", "1.10.0"},                // numeric, not text, comparison
      {"1.999999.999999", "2.0.0"},
      {"1.2.3", "1.2.4"},
      {"26.1.0", "2025.1.0"},             // 2025 is not rewritten, so it is the larger major
      {"0.0.0", "0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " < " << c.higher);
    const auto lower = *UpdateVersion::parse(c.lower);
    const auto higher = *UpdateVersion::parse(c.higher);
    EXPECT_LT(lower, higher);
    EXPECT_LE(lower, higher);
    EXPECT_GT(higher, lower);
    EXPECT_GE(higher, lower);
    EXPECT_NE(lower, higher);
  }
}

TEST(UpdateVersionTest, YearSpellingEqualsShortSpelling) {
  const auto year = *UpdateVersion::parse("2026.1.0");
  const auto short_ = *UpdateVersion::parse("26.1.0");
  EXPECT_EQ(year, short_);
  EXPECT_LE(year, short_);
  EXPECT_GE(year, short_);
  EXPECT_FALSE(year < short_);
}

}  // namespace
}  // namespace vesk
