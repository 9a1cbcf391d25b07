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

// Predictable "random" bytes: a counter from `first`, running on across
// calls, or starting anew on each fill.
class CountingRandom final : public RandomSource {
 public:
  struct Options {
    std::uint8_t first = 0;
    // Added after each byte; 0 repeats `first`.
    std::uint8_t step = 1;
    // Every fill starts again at `first`.
    bool restartsEachFill = false;
  };

  explicit CountingRandom(std::uint8_t first = 0) : CountingRandom(Options{.first = first}) {}
  explicit CountingRandom(Options options) : options_(options), next_(options.first) {}

  bool fill(std::span<std::uint8_t> bytes) override {
    if (fails) return false;
    if (options_.restartsEachFill) next_ = options_.first;
    for (auto& b : bytes) {
      b = next_;
      next_ = static_cast<std::uint8_t>(next_ + options_.step);
    }
    return true;
  }

  // Fails like an exhausted system source.
  bool fails = false;

 private:
  Options options_;
  std::uint8_t next_;
};

}  // namespace vesk::test
