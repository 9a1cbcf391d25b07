#include "common/sleeper.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vesk {

bool SteadySleeper::sleep(std::chrono::nanoseconds duration, std::stop_token stop) {
  // Far beyond any wait of this client, and far from overflowing the clock.
  constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 366);
  const auto wait = std::clamp(duration, std::chrono::nanoseconds::zero(), kLongest);
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing but a stop request ends the wait early.
  wake.wait_for(lock, stop, wait, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace vesk
