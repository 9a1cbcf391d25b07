#include "agent/parsing.h"


#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "common/iso8601.h"

namespace vesk {
namespace {

using namespace std::chrono;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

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
  const auto y = digitsAt(line, 0, 4), mo = digitsAt(line, 5, 2), d = digitsAt(line, 8, 2),
             h = digitsAt(line, 11, 2), mi = digitsAt(line, 14, 2), s = digitsAt(line, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return StampFields{*y, *mo, *d, *h, *mi, *s};
}

// Milliseconds from fractional digits: the first three count, shorter ones are
// padded (".5" is 500 ms), later ones are dropped.
int fractionMilliseconds(std::string_view digits) {
  int value = 0;
  for (std::size_t i = 0; i < 3; ++i) value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return value;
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
  const auto offsetHours = digitsAt(line, pos + 1, 2), offsetMinutes = digitsAt(line, pos + 3, 2);
  if (!offsetHours || !offsetMinutes) return std::nullopt;
  if (*offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
  const auto wall = utcFromFields(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                                  fields.second);
  if (!wall) return std::nullopt;
  const seconds offset = hours{*offsetHours} + minutes{*offsetMinutes};
  return renderUtc(line[pos] == '+' ? *wall - offset : *wall + offset, fractionMilliseconds(fraction));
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
  return renderUtc(*minuteStart + seconds{fields.second}, fractionMilliseconds(fraction));
}

bool isRegexSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::string> logTimestamp(std::string_view line) {
  const auto fields = leadingDateTime(line);
  if (!fields) return std::nullopt;

  std::size_t pos = dateTimeLength;
  std::string_view fraction;
  if (pos < line.size() && line[pos] == '.') {
    std::size_t end = pos + 1;
    while (end < line.size() && isDigit(line[end])) ++end;
    if (end > pos + 1) {
      fraction = line.substr(pos + 1, end - pos - 1);
      pos = end;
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

std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars takes a minus sign but no plus sign, so the plus goes first;
  // a minus is kept so that the most negative value still parses.
  std::string_view digits = text;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    digits = text;
  } else if (!text.empty() && text.front() == '-') {
    digits = text.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (!isDigit(c)) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> firstInteger(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && !isDigit(text[start])) ++start;
  if (start == text.size()) return std::nullopt;
  std::size_t end = start;
  while (end < text.size() && isDigit(text[end])) ++end;
  return parseInteger(text.substr(start, end - start));
}

std::optional<std::int64_t> quotedKeyInteger(std::string_view text, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');

  for (std::size_t at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
    std::size_t pos = at + quoted.size();
    while (pos < text.size() && isRegexSpace(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != '=') continue;
    ++pos;
    while (pos < text.size() && isRegexSpace(text[pos])) ++pos;
    const std::size_t digitsStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == digitsStart) continue;
    return parseInteger(text.substr(digitsStart, pos - digitsStart));
  }
  return std::nullopt;
}

}  // namespace vesk
