#include "common/iso8601.h"

#include <cstdio>

#include "common/decimal.h"

namespace vesk {
namespace {

using namespace std::chrono;

// The years whose every instant, even shifted by a day of zone offset or
// fraction, fits the system clock's 64-bit nanoseconds (1677-09-21 to
// 2262-04-11): a date outside them would wrap around into another century.
constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

std::string formatWith(SystemTime time, bool milliseconds) {
  const auto ms = floor<std::chrono::milliseconds>(time);
  const auto dayPoint = floor<days>(ms);
  const year_month_day date{dayPoint};
  const hh_mm_ss clock{ms - dayPoint};
  char buffer[40];
  if (milliseconds) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count()));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  }
  return buffer;
}

}  // namespace

std::string formatUtcSeconds(SystemTime time) { return formatWith(time, false); }
std::string formatUtcMilliseconds(SystemTime time) { return formatWith(time, true); }

std::optional<sys_seconds> utcFromFields(int year, int month, int day, int hour, int minute,
                                         int second) {
  // The calendar types keep only a byte (month, day) or 16 bits (year) of what
  // they are given, so out-of-range values could wrap into valid ones.
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return std::nullopt;
  }
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

std::optional<sys_seconds> withinDateRange(sys_seconds instant) {
  constexpr sys_seconds first = sys_days{std::chrono::year{kFirstYear} / January / 1};
  constexpr sys_seconds afterLast = sys_days{std::chrono::year{kLastYear + 1} / January / 1};
  if (instant < first || instant >= afterLast) return std::nullopt;
  return instant;
}

std::optional<sys_seconds> parseInternetDateTime(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss then Z or ±hh:mm
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto y = fixedWidthDecimal(text, 0, 4), mo = fixedWidthDecimal(text, 5, 2),
             d = fixedWidthDecimal(text, 8, 2), h = fixedWidthDecimal(text, 11, 2),
             mi = fixedWidthDecimal(text, 14, 2), s = fixedWidthDecimal(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  auto instant = utcFromFields(*y, *mo, *d, *h, *mi, *s);
  if (!instant) return std::nullopt;

  const std::string_view zone = text.substr(19);
  if (zone == "Z" || zone == "z") return instant;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto oh = fixedWidthDecimal(zone, 1, 2), om = fixedWidthDecimal(zone, 4, 2);
  if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
  const seconds offset = hours{*oh} + minutes{*om};
  return withinDateRange(zone[0] == '+' ? *instant - offset : *instant + offset);
}

std::optional<SystemTime> parseInternetInstant(std::string_view text) {
  using namespace std::chrono;
  // With fractional seconds: the digits after the seconds field, then the
  // zone as without them.
  constexpr std::size_t kFractionAt = 19;
  if (text.size() > kFractionAt + 1 && text[kFractionAt] == '.') {
    const std::string_view fraction = leadingDigits(text.substr(kFractionAt + 1));
    const std::size_t end = kFractionAt + 1 + fraction.size();
    if (fraction.size() >= 1 && fraction.size() <= 9) {
      const std::string whole = std::string(text.substr(0, kFractionAt)) + std::string(text.substr(end));
      if (const auto seconds = parseInternetDateTime(whole)) {
        return time_point_cast<system_clock::duration>(*seconds + nanoseconds(fractionUnits(fraction, 9)));
      }
    }
  }
  if (const auto seconds = parseInternetDateTime(text)) return time_point_cast<system_clock::duration>(*seconds);
  return std::nullopt;
}

}  // namespace vesk
