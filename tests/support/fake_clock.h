#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "common/clock.h"
#include "common/random.h"

namespace vesk::test {

// A clock that stands still until a test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point now) : now_(now) {}
  std::chrono::system_clock::time_point now() const override { return now_; }
  void set(std::chrono::system_clock::time_point now) { now_ = now; }
  void advance(std::chrono::nanoseconds by) {
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }

 private:
  std::chrono::system_clock::time_point now_;
};

// Predictable "random" bytes: one counter running on from `first` across
// calls.
class CountingRandom final : public RandomSource {
 public:
  explicit CountingRandom(std::uint8_t first = 0) : next_(first) {}
  bool fill(std::span<std::uint8_t> bytes) override {
    for (auto& b : bytes) b = next_++;
    return true;
  }

 private:
  std::uint8_t next_;
};

}  // namespace vesk::test
