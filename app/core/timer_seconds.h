#pragma once

#include <chrono>
#include <optional>

namespace vesk {

// The longest wait a timer takes: its milliseconds are an int, which ends a
// little beyond 24.8 days.
inline constexpr double kLongestTimerSeconds = 24.0 * 24 * 60 * 60;
// The shortest wait, so a server's zero or negative value cannot spin.
inline constexpr double kShortestTimerSeconds = 1.0;

// A server's wait in seconds as a timer can hold it: clamped to one second
// up to 24 days (infinities included). NaN says nothing, so it counts as
// absent: no periodic collection, no retry.
std::optional<double> timerSeconds(std::optional<double> seconds);

// Seconds already passed through `timerSeconds` as the timer's milliseconds.
std::chrono::milliseconds timerMilliseconds(double seconds);

}  // namespace vesk
