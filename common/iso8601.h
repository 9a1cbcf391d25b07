#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

using SystemTime = std::chrono::system_clock::time_point;

// 2024-05-01T10:20:30Z (any sub-second part is dropped).
std::string formatUtcSeconds(SystemTime time);
// 2024-05-01T10:20:30.123Z (sub-millisecond part dropped).
std::string formatUtcMilliseconds(SystemTime time);

// ISO 8601 internet date-time without fractional seconds: a date, "T", a time
// and either "Z" or a "+hh:mm"/"-hh:mm" offset. Anything else gives nothing.
std::optional<std::chrono::sys_seconds> parseInternetDateTime(std::string_view text);

// The same with an optional fraction of 1 to 9 digits after the seconds
// (2024-05-01T10:20:30.123Z), kept to the clock's resolution.
std::optional<SystemTime> parseInternetInstant(std::string_view text);

// Validated civil date and time to an instant, treating the fields as UTC.
// Nothing when a field is out of range (month 13, 31 April, hour 24...) or
// the year lies outside 1678 to 2261, beyond which the system clock cannot
// hold the instant. Every parser of dates here goes through this check.
std::optional<std::chrono::sys_seconds> utcFromFields(int year, int month, int day, int hour,
                                                      int minute, int second);

// The instant when its UTC date also lies in 1678 to 2261. A zone offset can
// carry fields accepted above across the edge, and an instant outside these
// years could not be read back from the text it is written as.
std::optional<std::chrono::sys_seconds> withinDateRange(std::chrono::sys_seconds instant);

}  // namespace vesk
