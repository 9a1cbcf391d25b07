#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/delivery/delivery_operations.h"
#include "app/delivery/serial_worker.h"

namespace vesk {

// Where a result is handed back: the application's main thread in the
// product, an inline or queued executor in tests.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `task` later (or at once) on the executor's thread; never waits for
  // anything that may take long.
  virtual void post(std::function<void()> task) = 0;
};

// Report delivery as the application uses it: the operations run one at a
// time, in the order they were handed over, on the component's own thread,
// and the caller's thread never waits for them.
//
// Each call takes the caller's stop token. An operation whose stop was
// requested before it started does not run and answers with an empty
// optional; a running one sees the stop through its token (a delivery run)
// and ends by itself. The answer comes either through a callback posted to
// the caller's executor, or through a future.
//
// Destruction stops everything, waits for the running operation to end and
// drops every callback not yet run, including those already posted; futures
// still get their answer (empty for what never ran). `operations` and every
// executor must outlive the component. A callback run by an inline executor
// runs on the component's thread and must not destroy the component.
class ReportDelivery {
 public:
  template <typename T>
  using Callback = std::function<void(std::optional<T>)>;

  explicit ReportDelivery(DeliveryOperations& operations);
  ~ReportDelivery();
  ReportDelivery(const ReportDelivery&) = delete;
  ReportDelivery& operator=(const ReportDelivery&) = delete;

  // One delivery run with the newest report's bytes, or none for a retry or
  // a confirmation run.
  void deliver(std::optional<std::string> latestReport, std::stop_token stop, Executor& executor,
               Callback<Status> done);
  std::future<std::optional<Status>> deliver(std::optional<std::string> latestReport, std::stop_token stop);

  void setupState(std::stop_token stop, Executor& executor, Callback<SetupState> done);
  std::future<std::optional<SetupState>> setupState(std::stop_token stop);

  void saveIdentity(Identity identity, std::stop_token stop, Executor& executor,
                    Callback<ReportResult<void>> done);
  std::future<std::optional<ReportResult<void>>> saveIdentity(Identity identity, std::stop_token stop);

 private:
  class CallbackGate;

  // Queues `operation`; its answer goes to `done` through `executor`, or to
  // the returned future.
  template <typename T>
  void enqueue(std::stop_token stop, std::function<T(std::stop_token)> operation, Executor& executor,
               Callback<T> done);
  template <typename T>
  std::future<std::optional<T>> enqueue(std::stop_token stop, std::function<T(std::stop_token)> operation);

  DeliveryOperations& operations_;
  std::shared_ptr<CallbackGate> callbacks_;
  // Last, so that its thread has ended before the rest goes away.
  SerialWorker worker_;
};

}  // namespace vesk
