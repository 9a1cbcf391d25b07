#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "app/delivery/report_delivery.h"

namespace vesk::test {

// Keeps what is posted until the test runs it on its own thread, as the
// application's main thread would.
class QueueExecutor final : public Executor {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ++posted_;
    changed_.notify_all();
  }

  // Waits until `count` tasks have been posted in all.
  void waitForPosts(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return posted_ >= count; });
  }

  // Runs what has been posted so far; how many there were.
  std::size_t runPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t posted_ = 0;
};

}  // namespace vesk::test
