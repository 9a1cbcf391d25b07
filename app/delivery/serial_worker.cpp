#include "app/delivery/serial_worker.h"

#include <utility>

namespace vesk {

namespace {

// Forwards one stop request to a task's own stop source.
struct ForwardStop {
  std::stop_source target;
  void operator()() const noexcept { target.request_stop(); }
};

}  // namespace

// A queued task with the stop source it runs under. It is not moved once
// made: the callbacks point into it.
struct SerialWorker::Job {
  Job(std::stop_token posterStop, std::stop_token workerStop, Task work)
      : task(std::move(work)), fromPoster(std::move(posterStop), ForwardStop{source}),
        fromWorker(std::move(workerStop), ForwardStop{source}) {}

  std::stop_source source;
  Task task;
  std::stop_callback<ForwardStop> fromPoster;
  std::stop_callback<ForwardStop> fromWorker;
};

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker() {
  thread_.request_stop();
  thread_.join();
}

void SerialWorker::post(std::stop_token stop, Task task) {
  auto job = std::make_unique<Job>(std::move(stop), thread_.get_stop_token(), std::move(task));
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  queued_.notify_one();
}

void SerialWorker::run(std::stop_token workerStop) {
  std::unique_lock lock(mutex_);
  while (true) {
    // A stop wakes the wait; the queue is still drained so that every task
    // answers.
    queued_.wait(lock, workerStop, [this] { return !jobs_.empty(); });
    if (jobs_.empty()) return;
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job->task(job->source.get_token());
    job.reset();
    lock.lock();
  }
}

}  // namespace vesk
