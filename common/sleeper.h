#pragma once

#include <chrono>
#include <stop_token>

namespace vesk {

// Waits for a time on a monotonic clock; injectable so waiting schedules are
// tested without waiting.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // False when `stop` was requested before the time had passed; the wait
  // then ends at once.
  virtual bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) = 0;
};

class SteadySleeper final : public Sleeper {
 public:
  bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) override;
};

}  // namespace vesk
