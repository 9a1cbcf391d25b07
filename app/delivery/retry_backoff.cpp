#include "app/delivery/retry_backoff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace vesk {
namespace {

double limitedWait(double seconds) { return std::min(seconds, RetryBackoff::kLongestWaitSeconds); }

}  // namespace

void RetryBackoff::reset() {
  step_ = 0;
  nextRetry_ = std::chrono::system_clock::time_point::min();
}

std::optional<double> RetryBackoff::remainingWait() const {
  const auto now = clock_.now();
  if (nextRetry_ <= now) return std::nullopt;
  return limitedWait(std::chrono::duration<double>(nextRetry_ - now).count());
}

double RetryBackoff::afterFailure() {
  step_ = std::min(std::max(2 * step_, kFloorSeconds), kCeilingSeconds);
  const double wait = step_ / 2 + randomFraction() * (step_ / 2);
  waitFor(wait);
  return wait;
}

double RetryBackoff::afterRateLimit(double seconds) {
  // The negated test also turns NaN into the shortest wait.
  const double wait = limitedWait(!(seconds >= kShortestRateLimitSeconds) ? kShortestRateLimitSeconds : seconds);
  step_ = std::max(step_, wait);
  waitFor(wait);
  return wait;
}

// Uniform over [0, 1], both ends included: eight random bytes over the
// largest 64-bit value. Without random bytes the longest wait is used.
double RetryBackoff::randomFraction() {
  std::array<std::uint8_t, 8> bytes{};
  if (!random_.fill(bytes)) return 1;
  std::uint64_t value = 0;
  for (const auto b : bytes) value = (value << 8) | b;
  return static_cast<double>(value) / static_cast<double>(std::numeric_limits<std::uint64_t>::max());
}

void RetryBackoff::waitFor(double seconds) {
  nextRetry_ = clock_.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(limitedWait(seconds)));
}

}  // namespace vesk
