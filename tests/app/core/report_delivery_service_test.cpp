/*
 * Sends calls through a ReportDeliveryService and checks what reaches their callbacks. A call
 * passes from the service through ReportDelivery to the fake operations, and its answer returns by
 * way of the executor. Each callback fulfils a promise and the test waits on the future, which
 * works whichever thread answers and whether or not the call has already returned.
 */
#include "app/core/report_delivery_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>

namespace vesk {
namespace {

// Answers at once, naming the report it was given.
class EchoOperations final : public DeliveryOperations {
 public:
  // The stop token is ignored here, so the empty answer of a stopped call has to come from the
  // layers above.
  Status deliver(const std::optional<std::string>& latestReport, std::stop_token) override {
    return Status{"sent " + latestReport.value_or("(none)"), 60, std::nullopt, false};
  }
  SetupState setupState() override { return SetupState::pendingConfirmation; }
  ReportResult<void> saveIdentity(const Identity&) override { return {}; }
};

// Notes which thread runs each answer; runs it there and then.
class RecordingExecutor final : public Executor {
 public:
  void post(std::function<void()> task) override {
    // Counted before the task runs, because the task releases the waiting test, which may then
    // read the count.
    ++posts;
    task();
  }
  int posts = 0;
};

TEST(ReportDeliveryService, AnswersThroughTheMainThreadsExecutor) {
  EchoOperations operations;
  RecordingExecutor mainThread;
  // Declared after what they refer to, so the service and the delivery are destroyed before the
  // operations and the executor.
  ReportDelivery delivery(operations);
  ReportDeliveryService service(delivery, mainThread);

  std::promise<std::optional<Status>> status;
  service.deliver("report", {}, [&](std::optional<Status> answer) { status.set_value(answer); });
  EXPECT_EQ(status.get_future().get(), (Status{"sent report", 60, std::nullopt, false}));

  std::promise<std::optional<SetupState>> state;
  service.setupState({}, [&](std::optional<SetupState> answer) { state.set_value(answer); });
  EXPECT_EQ(state.get_future().get(), SetupState::pendingConfirmation);
  EXPECT_EQ(mainThread.posts, 2);
}

TEST(ReportDeliveryService, AStoppedCallAnswersEmpty) {
  EchoOperations operations;
  RecordingExecutor mainThread;
  ReportDelivery delivery(operations);
  ReportDeliveryService service(delivery, mainThread);
  std::stop_source stopped;
  // Stopped before the call is made, so the result does not depend on timing.
  stopped.request_stop();

  std::promise<std::optional<Status>> status;
  service.deliver(std::nullopt, stopped.get_token(), [&](std::optional<Status> answer) { status.set_value(answer); });
  EXPECT_EQ(status.get_future().get(), std::nullopt);
}

}  // namespace
}  // namespace vesk
