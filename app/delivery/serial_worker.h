#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vesk {

// One thread that runs tasks one at a time, in the order they were posted.
// Each task gets a stop token that is stopped when its poster's token or
// the worker's own stop is requested. Every task posted is called exactly
// once, even after a stop, so it can always answer whoever waits for it:
// a task whose token is already stopped when it is reached should only say
// so and return.
class SerialWorker {
 public:
  using Task = std::function<void(std::stop_token)>;

  SerialWorker();
  // Requests stop, lets the remaining tasks see it, and joins the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `task` behind the others and returns at once; never waits for a
  // running task.
  void post(std::stop_token stop, Task task);

 private:
  struct Job;
  void run(std::stop_token workerStop);

  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<std::unique_ptr<Job>> jobs_;
  // Last, so that the thread ends before the queue it reads goes away.
  std::jthread thread_;
};

}  // namespace vesk
