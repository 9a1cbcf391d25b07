#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "common/sleeper.h"
#include "support/fake_clock.h"

namespace vesk::test {

// Records every wait and moves the clock past it instead of waiting. With
// `holdsUntilStopped` a wait instead lasts until its stop is requested, so a
// test can cancel a wait in progress: waitUntilSleeping() returns once one
// has begun.
class RecordingSleeper final : public Sleeper {
 public:
  explicit RecordingSleeper(FakeClock& clock) : clock_(clock) {}

  bool sleep(std::chrono::nanoseconds duration, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    waits.push_back(duration);
    if (!holdsUntilStopped) {
      clock_.advance(duration);
      return !stop.stop_requested();
    }
    sleeping_ = true;
    changed_.notify_all();
    changed_.wait(lock, stop, [] { return false; });
    return false;
  }

  void waitUntilSleeping() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return sleeping_; });
  }

  bool holdsUntilStopped = false;
  std::vector<std::chrono::nanoseconds> waits;

 private:
  FakeClock& clock_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool sleeping_ = false;
};

}  // namespace vesk::test
