#include "app/reporting/retry_after.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::report_api {
namespace {

TEST(RetryAfterTest, StrictDecimalSecondsAtLeastOne) {
  constexpr double kLongest = kLongestRetryAfterSeconds;
  struct Case {
    std::optional<std::string_view> header;
    double seconds;
  };
  const Case cases[] = {
      {std::nullopt, 60},                         // absent
      {"120", 120},                               // plain seconds
      {"2.5", 2.5},                               // fraction kept
      {"0", 1},                                   // at least one second
      {"-5", 1},                                  // negative
      {"0.25", 1},                                // below one second
      {"+7", 7},                                  // explicit sign
      {"1e3", 1000},                              // exponent
      {"1.5E+1", 15},                             // signed upper-case exponent
      {"5.", 5},                                  // empty fraction
      {".5", 1},                                  // empty integer part
      {"1e400", kLongest},                        // beyond double: the longest wait
      {"0.0001e400", kLongest},                   // beyond double after the shift
      {"1e300", kLongest},                        // within double, beyond any clock
      {"-1e400", 1},                              // beyond double, negative
      {"1e-400", 1},                              // below double's smallest
      {" 5", 60},                                 // leading space
      {"5 ", 60},                                 // trailing space
      {"Wed, 21 Oct 2015 07:28:00 GMT", 60},      // HTTP date
      {"nan", 60},                                // not a number
      {"inf", 60},                                // infinity
      {"infinity", 60},                           // infinity
      {"0x10", 60},                               // hexadecimal
      {"", 60},                                   // empty
      {".", 60},                                  // no digit
      {"1e", 60},                                 // exponent without digits
      {"1e+", 60},                                // exponent without digits
      {"--1", 60},                                // two signs
      {"1,5", 60},                                // comma
  };
  for (const auto& c : cases) {
    const double seconds = retryAfterSeconds(c.header);
    EXPECT_EQ(seconds, c.seconds) << c.header.value_or("(absent)");
    EXPECT_TRUE(std::isfinite(seconds)) << c.header.value_or("(absent)");
  }
}

TEST(RetryAfterTest, ReadsTheHeaderOfAnAnswerWhateverItsCase) {
  EXPECT_EQ(retryAfterSeconds(HttpAnswer{429, {{"retry-after", "30"}}, {}}), 30);
  EXPECT_EQ(retryAfterSeconds(HttpAnswer{429, {{"Other", "30"}}, {}}), 60);
}

}  // namespace
}  // namespace vesk::report_api
