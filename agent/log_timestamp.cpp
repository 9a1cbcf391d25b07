#include "agent/log_timestamp.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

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

// "yyyy-MM-dd HH:mm:ss(.f+)?±hhmm"
std::optional<std::string> offsetStamp(std::string_view line, const StampFields& fields,
                                       std::string_view fraction, std::size_t pos) {
  if (pos >= line.size() || (line[pos] != '+' && line[pos] != '-')) return std::nullopt;
  const auto offsetHours = fixedWidthDecimal(line, pos + 1, 2), offsetMinutes = fixedWidthDecimal(line, pos + 3, 2);
  if (!offsetHours || !offsetMinutes) return std::nullopt;
  if (*offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
  const auto wall = utcFromFields(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                                  fields.second);
  if (!wall) return std::nullopt;
  const seconds offset = hours{*offsetHours} + minutes{*offsetMinutes};
  return renderUtc(line[pos] == '+' ? *wall - offset : *wall + offset, fractionUnits(fraction, 3));
}

// "yyyy-MM-dd HH:mm:ss.f+" then white space or the end: the local time that
// compact log output begins with.
std::optional<std::string> localStamp(std::string_view line, const StampFields& fields,
                                      std::string_view fraction, std::size_t pos) {
  if (fraction.empty()) return std::nullopt;
  if (pos < line.size()) {
    const char next = line[pos];
    if (next != ' ' && next != '\t' && next != '\r' && next != '\n') return std::nullopt;
  }
  // Validate before asking mktime, which would roll 31 April over into May.
  if (!utcFromFields(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second)) {
    return std::nullopt;
  }
  const auto minuteStart = localMinuteToUtc(fields);
  if (!minuteStart) return std::nullopt;
  return renderUtc(*minuteStart + seconds{fields.second}, fractionUnits(fraction, 3));
}

}  // namespace

std::optional<std::string> logTimestamp(std::string_view line) {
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
  // A point without digits matches neither form: the offset would have to
  // follow the seconds directly, where the point stands.
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) {
    return offsetStamp(line, *fields, fraction, pos);
  }
  return localStamp(line, *fields, fraction, pos);
}

std::string eventIdFor(std::string_view text) { return sha256Hex(text).substr(0, 24); }

}  // namespace vesk
