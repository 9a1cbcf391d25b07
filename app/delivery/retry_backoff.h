#pragma once

#include <chrono>
#include <optional>

#include "common/clock.h"
#include "common/random.h"

namespace vesk {

// When the next upload may be attempted after failures: a step that doubles
// from 30 s up to 3600 s, each wait drawn uniformly from the step's upper
// half. Kept in memory only; a restart allows the next attempt at once.
class RetryBackoff {
 public:
  static constexpr double kFloorSeconds = 30;
  static constexpr double kCeilingSeconds = 3600;
  static constexpr double kShortestRateLimitSeconds = 1;
  // No wait is handed out longer than this, so a server's typo in
  // Retry-After cannot stop reporting for years.
  static constexpr double kLongestWaitSeconds = 86'400;

  RetryBackoff(const Clock& clock, RandomSource& random) : clock_(clock), random_(random) {}

  // After an accepted upload or a new identity: no step, no wait.
  void reset();
  // Seconds until the next attempt is allowed; nothing when it is allowed now.
  std::optional<double> remainingWait() const;
  // After an ordinary failure: doubles the step and returns the drawn wait.
  double afterFailure();
  // After the server asked to wait: returns the wait actually used.
  double afterRateLimit(double seconds);

  double step() const { return step_; }

 private:
  double randomFraction();
  void waitFor(double seconds);

  const Clock& clock_;
  RandomSource& random_;
  double step_ = 0;
  std::chrono::system_clock::time_point nextRetry_ = std::chrono::system_clock::time_point::min();
};

}  // namespace vesk
