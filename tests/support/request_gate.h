#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vesk::test {

// Holds requests back inside a test server's handler: a server that never
// answers until the test says so, and tells the test when a request has
// arrived. Declare it after the server, so it opens before the server stops;
// the server waits for its handlers.
class RequestGate {
 public:
  ~RequestGate() { open(); }

  // For a handler: counts the request as arrived, then waits until opened.
  void hold() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }

  // Waits until `count` requests are held. The bound only keeps a broken
  // test from hanging the run; it says nothing about speed.
  bool waitForArrivals(std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }

  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t arrived_ = 0;
  bool open_ = false;
};

}  // namespace vesk::test
