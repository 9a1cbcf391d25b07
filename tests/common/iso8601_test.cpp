#include "common/iso8601.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono;

TEST(Iso8601Test, FormatsUtcInSecondsAndMilliseconds) {
  struct Case {
    SystemTime time;
    const char* seconds;
    const char* milliseconds;
  };
  const SystemTime may1 = sys_days{2024y / May / 1} + 10h + 20min + 30s;
  const Case cases[] = {
      {SystemTime{}, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},                // epoch
      {may1, "2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000Z"},                       // whole seconds
      {may1 + 123ms, "2024-05-01T10:20:30Z", "2024-05-01T10:20:30.123Z"},               // sub-seconds dropped
      {may1 + 999999us, "2024-05-01T10:20:30Z", "2024-05-01T10:20:30.999Z"},            // never rounded up
      {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z",
       "2024-02-29T23:59:59.000Z"},                                                     // leap day
      {SystemTime{} - 1ms, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999Z"},         // before the epoch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUtcSeconds(c.time), c.seconds);
    EXPECT_EQ(formatUtcMilliseconds(c.time), c.milliseconds);
  }
}

TEST(Iso8601Test, ParsesInternetDateTimes) {
  const sys_seconds may1 = sys_days{2024y / May / 1} + 10h + 20min + 30s;
  struct Case {
    const char* text;
    sys_seconds expected;
  };
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", may1},                        // UTC
      {"2024-05-01t10:20:30z", may1},                        // lower-case T and Z
      {"2024-05-01T12:20:30+02:00", may1},                   // east of UTC
      {"2024-05-01T04:50:30-05:30", may1},                   // west of UTC, half hour
      {"2024-05-01T10:20:30+00:00", may1},                   // zero offset
      {"2024-05-02T00:20:30+14:00", may1},                   // offset crosses the date
      {"2024-02-29T00:00:00Z", sys_days{2024y / February / 29}},  // leap day
      {"1970-01-01T00:00:00Z", sys_seconds{}},               // epoch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInternetDateTime(c.text), c.expected) << c.text;
  }
}

TEST(Iso8601Test, RejectsAnythingElse) {
  const char* const cases[] = {
      "",                               // empty
      "2024-05-01",                     // date only
      "2024-05-01T10:20:30",            // no zone
      "2024-05-01T10:20:30.500Z",       // fractional seconds
      "2024-05-01T10:20:30.5+02:00",    // fractional seconds with offset
      "2024-05-01 10:20:30Z",           // space instead of T
      "2024-05-01T10:20Z",              // no seconds
      "2024-5-01T10:20:30Z",            // one-digit month
      "2O24-05-01T10:20:30Z",           // letter in the year
      "2024-13-01T10:20:30Z",           // month 13
      "2024-00-01T10:20:30Z",           // month 0
      "2023-02-29T10:20:30Z",           // no leap day in 2023
      "2024-04-31T10:20:30Z",           // 31 April
      "2024-05-01T24:00:00Z",           // hour 24
      "2024-05-01T10:60:30Z",           // minute 60
      "2024-05-01T10:20:60Z",           // leap second
      "2024-05-01T10:20:30+0200",       // offset without colon
      "2024-05-01T10:20:30+24:00",      // offset hour 24
      "2024-05-01T10:20:30+02:60",      // offset minute 60
      "2024-05-01T10:20:30UTC",         // zone name
      "2024-05-01T10:20:30Z ",          // trailing space
      " 2024-05-01T10:20:30Z",          // leading space
      "9999-12-31T23:59:59Z",           // past what the clock holds
      "1600-01-01T00:00:00Z",           // before it
      "1678-01-01T12:20:30+22:20",      // a first-year date whose offset moves it into 1677
      "2261-12-31T23:00:00-01:30",      // a last-year date moved into 2262
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parseInternetDateTime(text)) << text;
  }
}

TEST(Iso8601Test, ValidatesFieldsBeforeBuildingAnInstant) {
  struct Case {
    int year, month, day, hour, minute, second;
    bool valid;
  };
  const Case cases[] = {
      {2024, 5, 1, 10, 20, 30, true},      // ordinary
      {2024, 2, 29, 0, 0, 0, true},        // leap day
      {2024, 12, 31, 23, 59, 59, true},    // last second of the year
      {2023, 2, 29, 0, 0, 0, false},       // no leap day
      {2024, 4, 31, 0, 0, 0, false},       // 31 April
      {2024, 13, 1, 0, 0, 0, false},       // month 13
      {2024, 0, 1, 0, 0, 0, false},        // month 0
      {2024, -1, 1, 0, 0, 0, false},       // negative month
      {2024, 5, 0, 0, 0, 0, false},        // day 0
      {2024, 5, -1, 0, 0, 0, false},       // negative day
      {2024, 257, 1, 0, 0, 0, false},      // month that wraps to January in a byte
      {2024, 5, 257, 0, 0, 0, false},      // day that wraps to 1 in a byte
      {67560, 5, 1, 0, 0, 0, false},       // year that wraps to 2024 in 16 bits
      {1678, 1, 1, 0, 0, 0, true},         // first year the clock holds
      {2261, 12, 31, 23, 59, 59, true},    // last year the clock holds
      {1677, 12, 31, 23, 59, 59, false},   // before the clock's range
      {2262, 1, 1, 0, 0, 0, false},        // after it
      {9999, 12, 31, 23, 59, 59, false},   // would wrap into the 19th century
      {2024, 5, 1, 24, 0, 0, false},       // hour 24
      {2024, 5, 1, -1, 0, 0, false},       // negative hour
      {2024, 5, 1, 0, 60, 0, false},       // minute 60
      {2024, 5, 1, 0, 0, 60, false},       // second 60
  };
  for (const auto& c : cases) {
    const auto instant = utcFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(instant.has_value(), c.valid)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
  }
  EXPECT_EQ(utcFromFields(2024, 5, 1, 10, 20, 30), sys_days{2024y / May / 1} + 10h + 20min + 30s);
}

TEST(Iso8601Test, InstantsAtTheEdgesOfTheRangeReadBackFromTheirText) {
  for (const char* text : {"1678-01-01T00:00:00-01:00", "2261-12-31T22:00:00+01:00", "1678-01-01T00:00:00Z",
                           "2261-12-31T23:59:59Z"}) {
    const auto instant = parseInternetDateTime(text);
    ASSERT_TRUE(instant) << text;
    EXPECT_EQ(parseInternetDateTime(formatUtcSeconds(*instant)), instant) << text;
  }
}

TEST(Iso8601Test, ParsesInstantsWithOrWithoutFractionalSeconds) {
  const SystemTime base = sys_days{2024y / May / 1} + 10h + 20min + 30s;
  struct Case {
    const char* text;
    std::optional<SystemTime> want;
  };
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", base},
      {"2024-05-01T10:20:30.123Z", base + 123ms},
      {"2024-05-01T10:20:30.1Z", base + 100ms},
      {"2024-05-01T10:20:30.123456789Z", base + 123456us},
      {"2024-05-01T11:20:30+01:00", base},
      {"2024-05-01T09:20:30.5-01:00", base + 500ms},
      {"2024-05-01T10:20:30.Z", std::nullopt},           // fraction without digits
      {"2024-05-01T10:20:30.1234567890Z", std::nullopt},  // more than nine digits
      {"2024-05-01T10:20:30.5", std::nullopt},           // no zone
      {"2024-05-01 10:20:30Z", std::nullopt},            // space for T
      {"9999-12-31T23:59:59.999Z", std::nullopt},        // past what the clock holds
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseInternetInstant(c.text);
    ASSERT_EQ(parsed.has_value(), c.want.has_value()) << c.text;
    // Whole microseconds: the system clock's resolution differs between platforms.
    if (parsed) {
      EXPECT_EQ(floor<microseconds>(*parsed), *c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace vesk
