/*
 * Checks that timerSeconds turns an optional wait into one a timer can hold: a missing wait stays
 * missing, and numbers are held between the shortest and longest limits.
 */
#include "app/core/timer_seconds.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace vesk {
namespace {

// NaN needs its own case because it compares false with both limits, so clamping alone would let
// it through.
TEST(TimerSeconds, KeepsServerWaitsWithinWhatATimerHolds) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> seconds;
    std::optional<double> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},  // says nothing
      {90.5, 90.5},
      {0, kShortestTimerSeconds},
      {-5, kShortestTimerSeconds},
      {-kInfinity, kShortestTimerSeconds},
      {kInfinity, kLongestTimerSeconds},
      {2.0e9, kLongestTimerSeconds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timerSeconds(c.seconds), c.want) << c.seconds.value_or(-1);
  }
  // The longest wait still fits a timer's int milliseconds.
  EXPECT_LE(timerMilliseconds(kLongestTimerSeconds).count(), std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace vesk
