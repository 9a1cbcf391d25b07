#include "common/iso8601.h"

#include <cstdio>

namespace vesk {
namespace {

using namespace std::chrono;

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

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string formatUtcSeconds(SystemTime time) { return formatWith(time, false); }
std::string formatUtcMilliseconds(SystemTime time) { return formatWith(time, true); }

std::optional<sys_seconds> utcFromFields(int year, int month, int day, int hour, int minute,
                                         int second) {
  // The calendar types keep only a byte (month, day) or 16 bits (year) of what
  // they are given, so out-of-range values could wrap into valid ones.
  if (year < static_cast<int>(std::chrono::year::min()) || year > static_cast<int>(std::chrono::year::max()) ||
      month < 1 || month > 12 || day < 1 || day > 31) {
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

std::optional<sys_seconds> parseInternetDateTime(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss then Z or ±hh:mm
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2),
             h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  auto instant = utcFromFields(*y, *mo, *d, *h, *mi, *s);
  if (!instant) return std::nullopt;

  const std::string_view zone = text.substr(19);
  if (zone == "Z" || zone == "z") return instant;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
  if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
  const seconds offset = hours{*oh} + minutes{*om};
  return zone[0] == '+' ? *instant - offset : *instant + offset;
}

std::optional<SystemTime> parseInternetInstant(std::string_view text) {
  using namespace std::chrono;
  // With fractional seconds: the digits after the seconds field, then the
  // zone as without them.
  constexpr std::size_t kFractionAt = 19;
  if (text.size() > kFractionAt + 1 && text[kFractionAt] == '.') {
    std::size_t end = kFractionAt + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t digits = end - kFractionAt - 1;
    if (digits >= 1 && digits <= 9) {
      const std::string whole = std::string(text.substr(0, kFractionAt)) + std::string(text.substr(end));
      if (const auto seconds = parseInternetDateTime(whole)) {
        std::int64_t nanos = 0;
        for (std::size_t i = 0; i < 9; ++i) {
          nanos = nanos * 10 + (i < digits ? text[kFractionAt + 1 + i] - '0' : 0);
        }
        return time_point_cast<system_clock::duration>(*seconds + nanoseconds(nanos));
      }
    }
  }
  if (const auto seconds = parseInternetDateTime(text)) return time_point_cast<system_clock::duration>(*seconds);
  return std::nullopt;
}

}  // namespace vesk
