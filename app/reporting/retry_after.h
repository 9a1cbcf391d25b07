#pragma once

#include <optional>
#include <string_view>

#include "app/reporting/http_client.h"

namespace vesk::report_api {

// The longest wait a server can ask for, about 31 years: far beyond any
// real answer, yet small enough that now + wait fits every clock's time
// point and timer, whatever number (up to "1e400") the header holds.
inline constexpr double kLongestRetryAfterSeconds = 1e9;

// The wait a 429 answer asks for: the header as a strict decimal number
// (optional sign, digits, optional fraction and exponent, nothing else), 60
// when absent or not such a number, at least 1 and at most
// kLongestRetryAfterSeconds.
double retryAfterSeconds(std::optional<std::string_view> header);
double retryAfterSeconds(const HttpAnswer& answer);

}  // namespace vesk::report_api
