#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace vesk::test {

// Holds tasks on other threads back until the test lets them through, one
// at a time in the order they arrived or all at once, or until a task's
// own stop is requested; and tells the test how many have arrived. Open it
// before anything that waits for held tasks without a stop token.
class StopGate {
 public:
  // For a task: counts it as arrived, then waits. True when let through,
  // false when its stop came first.
  bool hold(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const std::size_t ticket = arrived_++;
    changed_.notify_all();
    return changed_.wait(lock, stop, [&] { return open_ || ticket < released_; });
  }

  // Waits until `count` tasks have arrived in all.
  void waitForArrivals(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }

  // Lets the oldest task not yet let through go on, or the next to arrive.
  void releaseOne() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t arrived_ = 0;
  std::size_t released_ = 0;
  bool open_ = false;
};

}  // namespace vesk::test
