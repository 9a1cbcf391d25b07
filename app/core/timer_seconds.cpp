/*
 * Bounds a wait, then rounds it to whole milliseconds: 24 days give 2,073,600,000, which still
 * fits a 32-bit int.
 */
#include "app/core/timer_seconds.h"

#include <algorithm>
#include <cmath>

namespace vesk {

std::optional<double> timerSeconds(std::optional<double> seconds) {
  // NaN is caught first because clamp would hand it back unchanged.
  if (!seconds || std::isnan(*seconds)) return std::nullopt;
  return std::clamp(*seconds, kShortestTimerSeconds, kLongestTimerSeconds);
}

std::chrono::milliseconds timerMilliseconds(double seconds) {
  return std::chrono::milliseconds{std::llround(seconds * 1000.0)};
}

}  // namespace vesk
