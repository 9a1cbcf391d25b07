#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace vesk::test {

// Holds work on other threads (a test server's handler, a task) back until
// the test lets it through, one at a time in the order it arrived or all at
// once, or until that work's own stop is requested; and tells the test how
// much has arrived. Declare it after a server that waits for its handlers,
// so that it opens before the server stops.
class Gate {
 public:
  ~Gate() { open(); }

  // For the held side: counts itself as arrived, then waits. True when let
  // through, false when its stop came first.
  bool hold(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const std::size_t ticket = arrived_++;
    changed_.notify_all();
    return changed_.wait(lock, stop, [&] { return open_ || ticket < released_; });
  }

  // Waits until `count` have arrived in all. The bound only keeps a broken
  // test from hanging the run; it says nothing about speed.
  bool waitForArrivals(std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }

  // Lets the oldest held one not yet let through go on, or the next to arrive.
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
