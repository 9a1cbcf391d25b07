#include "agent/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace vesk {
namespace {

TEST(FirstInteger, ParsesTheFirstRunOfDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"85%", 85},                                                   // memory_pressure style
      {"System-wide memory free percentage: 42%", 42},               // digits after text
      {"Pages free:  12345.", 12345},                                // vm_stat style
      {"-5 degrees", 5},                                             // a sign is not part of the run
      {"10 of 20", 10},                                              // first run only
      {"no digits here", std::nullopt},                              // nothing to find
      {"", std::nullopt},                                            // empty
      {"count 99999999999999999999 then 3", std::nullopt},           // over-long run gives nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstInteger(c.text), c.expected) << c.text;
  }
}

TEST(QuotedKeyInteger, FindsTheFirstMatch) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      // First of two matches, with and without spaces around "=".
      {R"(| |   "DesignCapacity" = 5103
| |   "DesignCapacity"=6000)",
       "DesignCapacity", 5103},
      // The first occurrence has no "=digits"; the next one matches.
      {R"("DesignCapacity" = "n/a", "DesignCapacity" = 4000)", "DesignCapacity", 4000},
      {R"({"DesignCapacity"}, "DesignCapacity"=4100)", "DesignCapacity", 4100},
      // Line breaks and tabs around "=".
      {"\"CycleCount\"\n\t=\r\n  812", "CycleCount", 812},
      // The key must be the whole quoted text.
      {R"("MaxCapacity" = 90, "AppleRawMaxCapacity" = 4800)", "RawMaxCapacity", std::nullopt},
      {R"("AppleRawMaxCapacity" = 4800, "MaxCapacity" = 90)", "MaxCapacity", 90},
      // Keys are case-sensitive.
      {R"("designcapacity" = 5103)", "DesignCapacity", std::nullopt},
      // A negative value is no match; neither is a missing key.
      {R"("Temperature" = -5)", "Temperature", std::nullopt},
      {R"("CycleCount" = 812)", "DesignCapacity", std::nullopt},
      // An over-long first match gives nothing rather than a later match.
      {R"("CycleCount" = 99999999999999999999, "CycleCount" = 3)", "CycleCount", std::nullopt},
      // The digit run ends at the first non-digit.
      {R"("CycleCount" = 812abc)", "CycleCount", 812},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quotedKeyInteger(c.text, c.key), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vesk
