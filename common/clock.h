#pragma once

#include <chrono>

namespace vesk {

// The current time, injectable so time-dependent rules are tested with a
// fixed or advancing clock instead of sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};

}  // namespace vesk
