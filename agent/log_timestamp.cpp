#include "agent/log_timestamp.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "common/decimal.h"
#include "common/digest.h"
#include "common/iso8601.h"

namespace vesk {
namespace {

using namespace std::chrono;

struct StampFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "yyyy-MM-dd HH:mm:ss" at the start of the line; the length is fixed.
constexpr std::size_t dateTimeLength = 19;

std::optional<StampFields> leadingDateTime(std::string_view line) {
  if (line.size() < dateTimeLength || line[4] != '-' || line[7] != '-' || line[10] != ' ' ||
      line[13] != ':' || line[16] != ':') {
    return std::nullopt;
  }
  const auto y = fixedWidthDecimal(line, 0, 4), mo = fixedWidthDecimal(line, 5, 2), d = fixedWidthDecimal(line, 8, 2),
             h = fixedWidthDecimal(line, 11, 2), mi = fixedWidthDecimal(line, 14, 2), s = fixedWidthDecimal(line, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return StampFields{*y, *mo, *d, *h, *mi, *s};
}

std::string renderUtc(sys_seconds instant, int milliseconds) {
  return formatUtcMilliseconds(SystemTime{instant + std::chrono::milliseconds{milliseconds}});
}

// Local wall-clock minute to its instant. Log lines come in bursts from the
// same minute, so one remembered conversion per thread saves nearly every
// mktime call on a large log; the time zone is part of the key because
// mktime follows TZ as it changes.
std::optional<sys_seconds> localMinuteToUtc(const StampFields& fields) {
  struct Cache {
    bool valid = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool hasZone = false;
    std::string zone;
    std::optional<sys_seconds> instant;
  };
  thread_local Cache cache;

  const char* zone = std::getenv("TZ");
  const bool sameZone = cache.hasZone == (zone != nullptr) && (zone == nullptr || cache.zone == zone);
  if (cache.valid && sameZone && cache.year == fields.year && cache.month == fields.month &&
      cache.day == fields.day && cache.hour == fields.hour && cache.minute == fields.minute) {
    return cache.instant;
  }

  std::tm local{};
  local.tm_year = fields.year - 1900;
  local.tm_mon = fields.month - 1;
  local.tm_mday = fields.day;
  local.tm_hour = fields.hour;
  local.tm_min = fields.minute;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t converted = std::mktime(&local);
  // -1 is also 23:59:59 on the last day of 1969, but never the start of a minute.
  std::optional<sys_seconds> instant;
  if (converted != static_cast<std::time_t>(-1)) instant = sys_seconds{seconds{converted}};

  cache.valid = true;
  cache.year = fields.year;
  cache.month = fields.month;
  cache.day = fields.day;
  cache.hour = fields.hour;
  cache.minute = fields.minute;
  cache.hasZone = zone != nullptr;
  cache.zone = zone != nullptr ? zone : "";
  cache.instant = instant;
  return instant;
}

// A leading stamp read and checked, not yet converted.
struct Stamp {
  StampFields fields;
  std::string_view fraction;
  // The fields read as UTC; for a local stamp only proof that they name a
  // real date and time.
  sys_seconds wall;
  // East of UTC; absent for a local stamp.
  std::optional<seconds> offset;
};

// "±hhmm" at `pos`, east of UTC.
std::optional<seconds> numericOffset(std::string_view line, std::size_t pos) {
  const auto offsetHours = fixedWidthDecimal(line, pos + 1, 2), offsetMinutes = fixedWidthDecimal(line, pos + 3, 2);
  if (!offsetHours || !offsetMinutes) return std::nullopt;
  if (*offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
  const seconds offset = hours{*offsetHours} + minutes{*offsetMinutes};
  return line[pos] == '+' ? offset : -offset;
}

// "yyyy-MM-dd HH:mm:ss(.f+)?±hhmm", or "yyyy-MM-dd HH:mm:ss.f+" then white
// space or the end: the local time that compact log output begins with.
std::optional<Stamp> readStamp(std::string_view line) {
  const auto fields = leadingDateTime(line);
  if (!fields) return std::nullopt;

  std::size_t pos = dateTimeLength;
  std::string_view fraction;
  if (pos < line.size() && line[pos] == '.') {
    const std::string_view digits = leadingDigits(line.substr(pos + 1));
    if (!digits.empty()) {
      fraction = digits;
      pos += 1 + digits.size();
    }
  }
  std::optional<seconds> offset;
  // A point without digits matches neither form: the offset would have to
  // follow the seconds directly, where the point stands.
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    offset = numericOffset(line, pos);
    if (!offset) return std::nullopt;
  } else {
    if (fraction.empty()) return std::nullopt;
    if (pos < line.size()) {
      const char next = line[pos];
      if (next != ' ' && next != '\t' && next != '\r' && next != '\n') return std::nullopt;
    }
  }
  // Also keeps a local stamp from mktime, which would roll 31 April over
  // into May.
  const auto wall = utcFromFields(fields->year, fields->month, fields->day, fields->hour, fields->minute,
                                  fields->second);
  if (!wall) return std::nullopt;
  return Stamp{*fields, fraction, *wall, offset};
}

// The stamp's instant in UTC, whole seconds. A local minute must exist for
// mktime; it is remembered per minute, so a burst of lines asks once.
std::optional<sys_seconds> stampInstant(const Stamp& stamp) {
  if (stamp.offset) return withinDateRange(stamp.wall - *stamp.offset);
  const auto minuteStart = localMinuteToUtc(stamp.fields);
  if (!minuteStart) return std::nullopt;
  return withinDateRange(*minuteStart + seconds{stamp.fields.second});
}

}  // namespace

std::optional<std::string> logTimestamp(std::string_view line) {
  const auto stamp = readStamp(line);
  if (!stamp) return std::nullopt;
  const auto instant = stampInstant(*stamp);
  if (!instant) return std::nullopt;
  return renderUtc(*instant, fractionUnits(stamp->fraction, 3));
}

bool hasLogTimestamp(std::string_view line) {
  const auto stamp = readStamp(line);
  return stamp && stampInstant(*stamp);
}

std::string eventIdFor(std::string_view text) { return sha256Hex(text).substr(0, 24); }

}  // namespace vesk
