/*
 * Checks that SerialWorker runs posted tasks one after another on its own thread, and that stop
 * requests reach them. Tasks write to a shared TaskLog and some block at a gate, which lets a test
 * arrange the queue while the worker is known to be busy. A latch, or the worker's destruction,
 * tells the test that the log is complete before it is compared in full.
 */
#include "app/delivery/serial_worker.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/gate.h"

namespace vesk {
namespace {

// What each task saw, in the order the tasks ran.
class TaskLog {
 public:
  void note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy, so the caller can compare it while the worker goes on noting.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A task that notes its name and whether its stop had been requested when
// it was reached.
SerialWorker::Task noting(TaskLog& log, std::string name, std::latch* done = nullptr) {
  return [&log, name, done](std::stop_token stop) {
    log.note(name + (stop.stop_requested() ? " stopped" : ""));
    // Counted down after the note, so whoever waits on the latch finds the entry in the log.
    if (done != nullptr) done->count_down();
  };
}

// A task that notes its name, waits at the gate and notes how it left.
SerialWorker::Task held(TaskLog& log, test::Gate& gate, std::string name) {
  return [&log, &gate, name](std::stop_token stop) {
    log.note(name);
    log.note(name + (gate.hold(stop) ? " let through" : " stopped"));
  };
}

TEST(SerialWorker, RunsTasksOneAtATimeInPostedOrderOnItsOwnThread) {
  test::Gate gate;
  TaskLog log;
  std::latch done(1);
  std::thread::id ranOn;
  // Declared after what its tasks use, so it is destroyed first, while the log and gate still
  // exist.
  SerialWorker worker;
  worker.post({}, held(log, gate, "first"));
  worker.post({}, held(log, gate, "second"));
  worker.post({}, [&](std::stop_token) {
    ranOn = std::this_thread::get_id();
    done.count_down();
  });

  gate.waitForArrivals(1);
  // Posting returns while a task is held, and queues behind it.
  worker.post({}, noting(log, "fourth"));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"first"}));
  gate.releaseOne();
  gate.waitForArrivals(2);
  gate.releaseOne();
  done.wait();

  EXPECT_NE(ranOn, std::this_thread::get_id());
  // The third task's latch says nothing about "fourth", which was posted after it; a last task
  // does.
  std::latch drained(1);
  worker.post({}, [&](std::stop_token) { drained.count_down(); });
  drained.wait();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"first", "first let through", "second", "second let through",
                                                     "fourth"}));
}

TEST(SerialWorker, APostersStopReachesItsRunningTask) {
  test::Gate gate;
  TaskLog log;
  std::stop_source stop;
  std::latch done(1);
  SerialWorker worker;
  worker.post(stop.get_token(), held(log, gate, "task"));
  worker.post({}, noting(log, "next", &done));

  gate.waitForArrivals(1);
  // The gate is never released here: the stop alone has to end the hold.
  stop.request_stop();
  done.wait();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"task", "task stopped", "next"}));
}

TEST(SerialWorker, ATaskStoppedBeforeItIsReachedIsToldSo) {
  test::Gate gate;
  TaskLog log;
  std::stop_source stopWhileQueued;
  std::stop_source stoppedBeforePosting;
  stoppedBeforePosting.request_stop();
  std::latch done(1);
  SerialWorker worker;
  worker.post({}, held(log, gate, "running"));
  worker.post(stopWhileQueued.get_token(), noting(log, "queued"));
  worker.post(stoppedBeforePosting.get_token(), noting(log, "late"));
  worker.post({}, noting(log, "untouched", &done));

  gate.waitForArrivals(1);
  // Requested while the first task still holds the worker, so this one is certainly still queued.
  stopWhileQueued.request_stop();
  gate.open();
  done.wait();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"running", "running let through", "queued stopped",
                                                     "late stopped", "untouched"}));
}

TEST(SerialWorker, DestructionStopsTheRunningTaskAndStillCallsTheQueuedOnes) {
  test::Gate gate;
  TaskLog log;
  auto worker = std::make_unique<SerialWorker>();
  worker->post({}, held(log, gate, "running"));
  worker->post({}, noting(log, "queued"));

  gate.waitForArrivals(1);
  // Returns after the queued task has been called, so the log is complete. That task was posted
  // with an empty token, so the stop it sees comes from the worker.
  worker.reset();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"running", "running stopped", "queued stopped"}));
}

}  // namespace
}  // namespace vesk
