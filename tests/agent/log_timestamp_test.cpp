#include "agent/log_timestamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_environment.h"

namespace vesk {
namespace {

using test::ScopedTimeZone;

// logTimestamp's answer, hasLogTimestamp checked to agree with it.
std::optional<std::string> stampOf(const std::string& line) {
  auto stamp = logTimestamp(line);
  EXPECT_EQ(hasLogTimestamp(line), stamp.has_value()) << line;
  return stamp;
}

struct TimestampCase {
  const char* line;
  std::optional<std::string> expected;
};

TEST(LogTimestamp, StampsWithOffset) {
  const TimestampCase cases[] = {
      // Six fractional digits, the log tool's own form; sub-millisecond digits dropped.
      {"2024-05-01 10:20:30.123456+0200 0x1a2b Default 0x0 0 kernel: hello", "2024-05-01T08:20:30.123Z"},
      // No fraction.
      {"2024-05-01 10:20:30+0000 rest", "2024-05-01T10:20:30.000Z"},
      // Negative offset with minutes, crossing midnight into the next day.
      {"2024-12-31 22:15:00.000000-0230", "2025-01-01T00:45:00.000Z"},
      // Positive offset crossing back into the previous day and month.
      {"2024-03-01 00:30:00.5+0100", "2024-02-29T23:30:00.500Z"},
      // Short and long fractions: padded and truncated, never rounded.
      {"2024-05-01 10:20:30.12+0000", "2024-05-01T10:20:30.120Z"},
      {"2024-05-01 10:20:30.999999999+0000", "2024-05-01T10:20:30.999Z"},
      // Extra digits after the four offset digits are outside the stamp.
      {"2024-05-01 10:20:30+00001", "2024-05-01T10:20:30.000Z"},
      // The stamp may be the whole line.
      {"2024-05-01 10:20:30.000001+0000", "2024-05-01T10:20:30.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stampOf(c.line), c.expected) << c.line;
  }
}

TEST(LogTimestamp, RejectsWhatIsNoStamp) {
  const char* const lines[] = {
      // The column header the log tool prints first.
      "Timestamp                       Thread     Type        Activity             PID    TTL  ",
      "Timestamp               Ty Process[PID:TID]",
      // Date and time with neither offset nor fraction.
      "2024-05-01 10:20:30 kernel: hello",
      "2024-05-01 10:20:30",
      // A point without digits.
      "2024-05-01 10:20:30.+0200",
      "2024-05-01 10:20:30. E kernel",
      // Offset too short, or not digits.
      "2024-05-01 10:20:30.123+02",
      "2024-05-01 10:20:30.123+02:00",
      // Fraction followed by something other than white space.
      "2024-05-01 10:20:30.123Z",
      "2024-05-01 10:20:30.123,E kernel",
      // ISO form with "T", short fields, leading space, empty line, garbage.
      "2024-05-01T10:20:30.123+0000",
      "2024-5-01 10:20:30.123+0000",
      " 2024-05-01 10:20:30.123+0000",
      "",
      "--------------------------------------------------",
      // Non-ASCII digits (Arabic-Indic three) are no digits here.
      "\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa3-05-01 10:20:30.123+0000",
  };
  for (const char* line : lines) {
    EXPECT_EQ(stampOf(line), std::nullopt) << line;
  }
}

TEST(LogTimestamp, RejectsImpossibleCalendarValues) {
  const char* const stamps[] = {
      "2024-13-01 10:20:30",  // month 13
      "2024-00-01 10:20:30",  // month 0
      "2024-04-31 10:20:30",  // 31 April
      "2023-02-29 10:20:30",  // 29 February outside a leap year
      "2024-05-00 10:20:30",  // day 0
      "2024-05-01 24:00:00",  // hour 24
      "2024-05-01 10:60:00",  // minute 60
      "2024-05-01 10:20:60",  // second 60
      "9999-12-31 23:59:59",  // past what the clock holds: would read as 1816
      "1000-01-01 00:00:00",  // before it
  };
  const ScopedTimeZone zone("UTC");
  for (const std::string stamp : stamps) {
    EXPECT_EQ(stampOf(stamp + ".123456+0000 kernel"), std::nullopt) << stamp;
    EXPECT_EQ(stampOf(stamp + ".123 E  kernel"), std::nullopt) << stamp;
  }
  // Offsets beyond 23 hours or 59 minutes.
  EXPECT_EQ(stampOf("2024-05-01 10:20:30+2400"), std::nullopt);
  EXPECT_EQ(stampOf("2024-05-01 10:20:30-0060"), std::nullopt);
  // The valid extremes of the same fields still pass.
  EXPECT_EQ(stampOf("2024-02-29 23:59:59.999+2359"), "2024-02-29T00:00:59.999Z");
}

TEST(LogTimestamp, RejectsStampsTheirZoneMovesOutOfTheClockRange) {
  const ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(stampOf("1678-01-01 00:30:00+0100 kernel"), std::nullopt);
  EXPECT_EQ(stampOf("2261-12-31 23:30:00-0100 kernel"), std::nullopt);
  EXPECT_EQ(stampOf("1678-01-01 00:30:00.5 kernel"), std::nullopt);  // local, east of UTC
  EXPECT_EQ(stampOf("1678-01-01 00:30:00-0100 kernel"), "1678-01-01T01:30:00.000Z");
}

TEST(LogTimestamp, CompactLinesAreLocalTime) {
  const ScopedTimeZone zone("Europe/Berlin");
  const TimestampCase cases[] = {
      // Winter: UTC+1.
      {"2024-01-15 10:41:02.207 E  kernel[0:9a] (AppleNVMe) I/O error", "2024-01-15T09:41:02.207Z"},
      // Summer: UTC+2.
      {"2024-07-15 10:41:02.207 E  kernel[0:9a] (AppleNVMe) I/O error", "2024-07-15T08:41:02.207Z"},
      // Type columns the compact style prints: Df, E, Fa, I, Db.
      {"2024-05-01 10:41:02.207 Df kernel[0:1a2b] (AppleNVMe) nvme: I/O error", "2024-05-01T08:41:02.207Z"},
      {"2024-05-01 10:41:02.208 Fa XProtect[512:3c4d] (XProtectFramework) Malware detected", "2024-05-01T08:41:02.208Z"},
      {"2024-05-01 10:41:02.209 I  kernel[0:1a2b] (IOStorageFamily) disk0s2: read error", "2024-05-01T08:41:02.209Z"},
      {"2024-05-01 10:41:02.210 Db kernel[0:1a2b] apfs: error", "2024-05-01T08:41:02.210Z"},
      // Tab after the fraction, and a stamp that ends the line.
      {"2024-05-01 10:41:02.211\tE kernel", "2024-05-01T08:41:02.211Z"},
      {"2024-05-01 10:41:02.212", "2024-05-01T08:41:02.212Z"},
      // Six digits, as other styles print them.
      {"2024-05-01 10:41:02.213999 E kernel", "2024-05-01T08:41:02.213Z"},
      // Local midnight is the previous UTC day; the year boundary too.
      {"2024-01-01 00:00:00.000 E kernel", "2023-12-31T23:00:00.000Z"},
      // Either side of the spring change (02:00 local on 31 March 2024).
      {"2024-03-31 01:59:59.999 E kernel", "2024-03-31T00:59:59.999Z"},
      {"2024-03-31 03:00:00.000 E kernel", "2024-03-31T01:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stampOf(c.line), c.expected) << c.line;
  }
}

TEST(LogTimestamp, FollowsTimeZoneChanges) {
  const char* const line = "2024-01-15 10:41:02.207 E  kernel[0:9a] disk error";
  {
    const ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(stampOf(line), "2024-01-15T09:41:02.207Z");
  }
  {
    // The same wall-clock minute again, now in another zone.
    const ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(stampOf(line), "2024-01-15T15:41:02.207Z");
  }
  {
    const ScopedTimeZone zone("UTC");
    EXPECT_EQ(stampOf(line), "2024-01-15T10:41:02.207Z");
  }
}

TEST(LogTimestamp, OffsetStampsIgnoreTheLocalZone) {
  const ScopedTimeZone zone("Asia/Kolkata");
  EXPECT_EQ(stampOf("2024-05-01 10:20:30.123456+0200"), "2024-05-01T08:20:30.123Z");
}

TEST(EventIdFor, IsTheFirst24DigitsOfTheDigest) {
  EXPECT_EQ(eventIdFor("abc"), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(eventIdFor(""), "e3b0c44298fc1c149afbf4c8");
}

}  // namespace
}  // namespace vesk
