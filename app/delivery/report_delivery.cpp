/*
 * Wraps each operation as a task for the worker thread and brings its answer back. A call builds
 * an operation that owns its arguments, answered adds the stop check, and one of the two enqueue
 * templates ends it with either a post to the caller's executor or a promise. Callbacks pass
 * through a gate shared with the component, which lets the destructor drop those not yet run;
 * futures do not pass through it.
 */
#include "app/delivery/report_delivery.h"

#include <mutex>
#include <utility>

namespace vesk {

namespace {

template <typename T>
using Operation = std::function<T(std::stop_token)>;

// The report moves into the closure because the caller does not wait for the worker to run it;
// operations is only referenced.
Operation<Status> deliveryRun(DeliveryOperations& operations, std::optional<std::string> latestReport) {
  return [&operations, report = std::move(latestReport)](std::stop_token stop) {
    return operations.deliver(report, stop);
  };
}

Operation<SetupState> setupStateRead(DeliveryOperations& operations) {
  // The token is not used, so a stop matters only until answered has checked it.
  return [&operations](std::stop_token) { return operations.setupState(); };
}

Operation<ReportResult<void>> identitySave(DeliveryOperations& operations, Identity identity) {
  return [&operations, identity = std::move(identity)](std::stop_token) { return operations.saveIdentity(identity); };
}

// Runs `operation` unless its stop came first, and hands over its answer.
template <typename T>
SerialWorker::Task answered(Operation<T> operation, std::function<void(std::optional<T>)> answer) {
  // Both branches call answer, so a future is filled or a callback posted even for an operation
  // that never ran.
  return [operation = std::move(operation), answer = std::move(answer)](std::stop_token stop) {
    if (stop.stop_requested()) {
      answer(std::nullopt);
      return;
    }
    answer(operation(stop));
  };
}

}  // namespace

// Lets a callback already posted to an executor run only while the component
// exists. Destruction waits for a callback that is running; the lock is
// recursive so that such a callback may itself destroy the component.
class ReportDelivery::CallbackGate {
 public:
  void runIfOpen(const std::function<void()>& callback) {
    // Held while the callback runs, which is what makes close on another thread wait for it.
    std::lock_guard lock(mutex_);
    if (open_) callback();
  }

  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::recursive_mutex mutex_;
  bool open_ = true;
};

ReportDelivery::ReportDelivery(DeliveryOperations& operations)
    : operations_(operations), callbacks_(std::make_shared<CallbackGate>()) {}

ReportDelivery::~ReportDelivery() {
  // Closed first: the stopped operations still answer while the worker
  // drains, and none of those answers may reach a caller.
  callbacks_->close();
}

template <typename T>
void ReportDelivery::enqueue(std::stop_token stop, Operation<T> operation, Executor& executor, Callback<T> done) {
  // The gate is captured as a shared pointer because a posted task can outlive the component. Such
  // a task finds open_ false and does nothing, without touching the destroyed object.
  auto post = [&executor, gate = callbacks_, done = std::move(done)](std::optional<T> result) {
    executor.post([gate, done, result = std::move(result)] { gate->runIfOpen([&] { done(result); }); });
  };
  worker_.post(std::move(stop), answered<T>(std::move(operation), std::move(post)));
}

template <typename T>
std::future<std::optional<T>> ReportDelivery::enqueue(std::stop_token stop, Operation<T> operation) {
  // Shared because std::function needs a copyable callable, and a std::promise can only be moved.
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto future = promise->get_future();
  auto fulfil = [promise](std::optional<T> result) { promise->set_value(std::move(result)); };
  worker_.post(std::move(stop), answered<T>(std::move(operation), std::move(fulfil)));
  return future;
}

void ReportDelivery::deliver(std::optional<std::string> latestReport, std::stop_token stop, Executor& executor,
                             Callback<Status> done) {
  enqueue<Status>(std::move(stop), deliveryRun(operations_, std::move(latestReport)), executor, std::move(done));
}

std::future<std::optional<Status>> ReportDelivery::deliver(std::optional<std::string> latestReport,
                                                           std::stop_token stop) {
  return enqueue<Status>(std::move(stop), deliveryRun(operations_, std::move(latestReport)));
}

void ReportDelivery::setupState(std::stop_token stop, Executor& executor, Callback<SetupState> done) {
  enqueue<SetupState>(std::move(stop), setupStateRead(operations_), executor, std::move(done));
}

std::future<std::optional<SetupState>> ReportDelivery::setupState(std::stop_token stop) {
  return enqueue<SetupState>(std::move(stop), setupStateRead(operations_));
}

void ReportDelivery::saveIdentity(Identity identity, std::stop_token stop, Executor& executor,
                                  Callback<ReportResult<void>> done) {
  enqueue<ReportResult<void>>(std::move(stop), identitySave(operations_, std::move(identity)), executor, std::move(done));
}

// An empty optional means the save never ran, while a present value may still hold the error of a
// save that failed.
std::future<std::optional<ReportResult<void>>> ReportDelivery::saveIdentity(Identity identity, std::stop_token stop) {
  return enqueue<ReportResult<void>>(std::move(stop), identitySave(operations_, std::move(identity)));
}

}  // namespace vesk
