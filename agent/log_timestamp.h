#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// The leading timestamp of a system-log line as ISO 8601 UTC with
// milliseconds ("2024-05-01T08:20:30.123Z"). Accepts a stamp with a numeric
// offset ("2024-05-01 10:20:30.123456+0200", "2024-05-01 10:20:30+0000") and
// the offset-less local stamp that compact output really begins with
// ("2024-05-01 10:41:02.207 E ..."), read in the current time zone.
std::optional<std::string> logTimestamp(std::string_view line);

// Whether logTimestamp reads the line, without making its text: for
// recognising lines of which only a few are ever published.
bool hasLogTimestamp(std::string_view line);

// The first 24 digits of sha256Hex.
std::string eventIdFor(std::string_view text);

}  // namespace vesk
