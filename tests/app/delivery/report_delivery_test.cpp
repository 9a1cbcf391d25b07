/*
 * Checks how ReportDelivery schedules work: operations run one at a time, in the order handed over
 * and away from the calling thread. GatedOperations takes the place of the real work; each call
 * notes its name and then waits at a Gate, so a test decides when an operation is under way and
 * when it ends. Answers come back through a future or through a callback posted to a
 * QueueExecutor, and an empty optional means that the operation did not run. Stop requests and
 * destruction are tested against both running and waiting operations.
 */
#include "app/delivery/report_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/gate.h"
#include "support/queue_executor.h"

namespace vesk {
namespace {

// Sets the message alone, so comparing with the result also checks that the other fields keep
// their defaults.
Status statusSaying(std::string message) {
  Status status;
  status.message = std::move(message);
  return status;
}

// Operations that each wait at the gate, noting what started and how many
// ran at once. A delivery run also ends when its stop is requested.
class GatedOperations final : public DeliveryOperations {
 public:
  explicit GatedOperations(test::Gate& gate) : gate_(gate) {}

  Status deliver(const std::optional<std::string>& latestReport, std::stop_token stop) override {
    const std::string name = "deliver " + latestReport.value_or("(none)");
    // The name is noted before the wait, so once the gate reports the nth arrival, started()
    // already holds n names.
    start(name);
    // False means that the stop request, not the gate, ended the wait. The suffix added to the
    // message lets a test tell the two endings apart.
    const bool letThrough = gate_.hold(stop);
    finish();
    return statusSaying(letThrough ? name : name + " stopped");
  }

  SetupState setupState() override {
    start("setupState");
    // Waits without a stop token: once started, this operation ends only when the gate lets it
    // through.
    gate_.hold();
    finish();
    return SetupState::pendingConfirmation;
  }

  ReportResult<void> saveIdentity(const Identity& identity) override {
    start("saveIdentity " + identity.serverUrl);
    gate_.hold();
    finish();
    // A fixed failure that isKeychainFailure recognises, so a test can tell this answer from an
    // empty one.
    return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::keychain)));
  }

  // Returns a copy made under the lock, because another operation may be adding its name while the
  // test compares.
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int mostAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }

 private:
  void start(std::string name) {
    std::lock_guard lock(mutex_);
    started_.push_back(std::move(name));
    // Counts this operation before comparing. If a second one started while another ran, running_
    // would reach 2 and mostAtOnce_ would keep that 2 after both had finished.
    mostAtOnce_ = std::max(mostAtOnce_, ++running_);
  }
  void finish() {
    std::lock_guard lock(mutex_);
    --running_;
  }

  // Not owned. The tests declare the gate, then the operations, then the ReportDelivery, so the
  // component that uses them is destroyed first.
  test::Gate& gate_;
  mutable std::mutex mutex_;
  std::vector<std::string> started_;
  int running_ = 0;
  int mostAtOnce_ = 0;
};

// The server URL is enough, since it is what saveIdentity writes into the log of started
// operations.
Identity identityAt(std::string serverUrl) {
  Identity identity;
  identity.serverUrl = std::move(serverUrl);
  return identity;
}

const Identity kIdentity = identityAt("https://reporting.example.com/");

// There are two layers to unwrap: an empty optional means the operation never ran, and a result
// may hold a value or an error of another type. Only a ReportFailure of kind keychain counts.
bool isKeychainFailure(const std::optional<ReportResult<void>>& result) {
  if (!result || result->hasValue()) return false;
  const auto* failure = std::get_if<ReportFailure>(&result->error());
  return failure != nullptr && failure->kind == ReportFailure::Kind::keychain;
}

TEST(ReportDelivery, RunsOneOperationAtATimeInTheOrderHandedOver) {
  test::Gate gate;
  GatedOperations operations(gate);
  ReportDelivery delivery(operations);
  auto run = delivery.deliver("report 1", {});
  auto state = delivery.setupState({});
  auto saved = delivery.saveIdentity(kIdentity, {});
  auto retry = delivery.deliver(std::nullopt, {});

  // All four operations are handed over before the first is released. In pass n the nth one is
  // held at the gate, so a count above n would mean that a later one had started too early.
  for (std::size_t n = 1; n <= 4; ++n) {
    gate.waitForArrivals(n);
    // The next operation waits for the one held.
    EXPECT_EQ(operations.started().size(), n);
    gate.releaseOne();
  }
  EXPECT_EQ(run.get(), statusSaying("deliver report 1"));
  EXPECT_EQ(state.get(), SetupState::pendingConfirmation);
  EXPECT_TRUE(isKeychainFailure(saved.get()));
  EXPECT_EQ(retry.get(), statusSaying("deliver (none)"));
  EXPECT_EQ(operations.started(), (std::vector<std::string>{"deliver report 1", "setupState",
                                                            "saveIdentity https://reporting.example.com/",
                                                            "deliver (none)"}));
  // Checks the overlap directly, since the order of the names alone would not rule it out.
  EXPECT_EQ(operations.mostAtOnce(), 1);
}

TEST(ReportDelivery, HandingOverWorkReturnsWhileAnOperationIsHeld) {
  test::Gate gate;
  GatedOperations operations(gate);
  test::QueueExecutor executor;
  ReportDelivery delivery(operations);
  auto held = delivery.deliver("report 1", {});
  gate.waitForArrivals(1);

  std::optional<SetupState> answered;
  delivery.setupState({}, executor, [&](std::optional<SetupState> state) { answered = state; });
  auto queued = delivery.deliver("report 2", {});
  // A zero wait only polls: the future exists already but has no answer while the first operation
  // is held.
  EXPECT_EQ(queued.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(operations.started(), std::vector<std::string>{"deliver report 1"});

  gate.open();
  EXPECT_EQ(held.get(), statusSaying("deliver report 1"));
  EXPECT_EQ(queued.get(), statusSaying("deliver report 2"));
  // The callback is posted from another thread, so wait until it has arrived before running it
  // here.
  executor.waitForPosts(1);
  executor.runPosted();
  EXPECT_EQ(answered, SetupState::pendingConfirmation);
}

TEST(ReportDelivery, AStopRequestReachesTheRunningDelivery) {
  test::Gate gate;
  GatedOperations operations(gate);
  ReportDelivery delivery(operations);
  std::stop_source stop;
  auto run = delivery.deliver("report 1", stop.get_token());
  gate.waitForArrivals(1);

  // The gate stays shut: only the stop can end the run.
  stop.request_stop();
  EXPECT_EQ(run.get(), statusSaying("deliver report 1 stopped"));
}

// Each kind of operation is handed over twice between two delivery runs: once with a token stopped
// while it waits in the queue, once with a token stopped before it was handed over.
TEST(ReportDelivery, OperationsStoppedBeforeTheyStartDoNotRunAndAnswerNothing) {
  // Hands one operation over and returns a check that its answer was empty.
  using HandOver = std::function<std::function<bool()>(ReportDelivery&, std::stop_token)>;
  struct Case {
    std::string_view why;
    HandOver handOver;
  } cases[] = {
      {"a delivery run",
       [](ReportDelivery& delivery, std::stop_token stop) {
         // Shared because std::function needs a copyable callable, and a std::future can only be
         // moved.
         auto answer = delivery.deliver("report 2", stop).share();
         return [answer] { return !answer.get().has_value(); };
       }},
      {"reading the setup state",
       [](ReportDelivery& delivery, std::stop_token stop) {
         auto answer = delivery.setupState(stop).share();
         return [answer] { return !answer.get().has_value(); };
       }},
      {"saving an identity",
       [](ReportDelivery& delivery, std::stop_token stop) {
         auto answer = delivery.saveIdentity(kIdentity, stop).share();
         return [answer] { return !answer.get().has_value(); };
       }},
  };
  for (const auto& c : cases) {
    test::Gate gate;
    GatedOperations operations(gate);
    ReportDelivery delivery(operations);
    auto first = delivery.deliver("report 1", {});
    // The first run must be holding the queue before the others are handed over, so that they are
    // still waiting when the stop comes.
    gate.waitForArrivals(1);
    std::stop_source stop;
    const auto answeredNothing = c.handOver(delivery, stop.get_token());
    std::stop_source stoppedEarlier;
    stoppedEarlier.request_stop();
    const auto alsoAnsweredNothing = c.handOver(delivery, stoppedEarlier.get_token());
    auto last = delivery.deliver("report 3", {});

    // Stop before opening the gate; the other way round, the waiting operation could start before
    // the request reached it.
    stop.request_stop();
    gate.open();
    // The last run stands behind both stopped operations, so its answer shows that the queue has
    // passed them and the list of started names is final.
    EXPECT_EQ(last.get(), statusSaying("deliver report 3")) << c.why;
    EXPECT_TRUE(answeredNothing()) << c.why;
    EXPECT_TRUE(alsoAnsweredNothing()) << c.why;
    EXPECT_EQ(operations.started(), (std::vector<std::string>{"deliver report 1", "deliver report 3"})) << c.why;
  }
}

TEST(ReportDelivery, CallbacksRunOnTheChosenExecutorInOrder) {
  test::Gate gate;
  // Open from the start: this test is about where the callbacks run, so no operation needs to be
  // held.
  gate.open();
  GatedOperations operations(gate);
  test::QueueExecutor executor;
  ReportDelivery delivery(operations);
  std::vector<std::string> answers;
  const auto testThread = std::this_thread::get_id();
  std::stop_source stopped;
  stopped.request_stop();

  delivery.deliver("report 1", {}, executor, [&](std::optional<Status> status) {
    EXPECT_EQ(std::this_thread::get_id(), testThread);
    answers.push_back(status ? status->message : "nothing");
  });
  delivery.setupState(stopped.get_token(), executor, [&](std::optional<SetupState> state) {
    answers.push_back(state ? "a setup state" : "nothing");
  });
  delivery.saveIdentity(kIdentity, {}, executor, [&](std::optional<ReportResult<void>> result) {
    answers.push_back(isKeychainFailure(result) ? "keychain" : "not keychain");
  });

  // The stopped operation posts too: its callback gets an empty optional in its turn, which makes
  // three.
  executor.waitForPosts(3);
  // Nothing runs until the executor's own thread runs it.
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(executor.runPosted(), 3u);
  EXPECT_EQ(answers, (std::vector<std::string>{"deliver report 1", "nothing", "keychain"}));
}

TEST(ReportDelivery, DestructionStopsTheRunJoinsAndDropsEveryCallback) {
  test::Gate gate;
  GatedOperations operations(gate);
  test::QueueExecutor executor;
  int callbacks = 0;
  const auto count = [&](auto) { ++callbacks; };
  // Declared outside the block, because their answers are read after the component is gone.
  std::future<std::optional<Status>> running;
  std::future<std::optional<Status>> queued;
  {
    ReportDelivery delivery(operations);
    delivery.setupState({}, executor, count);
    // Lets exactly one operation through. The gate is shut again for report 1, whose token nobody
    // stops, so only the destructor can end that run.
    gate.releaseOne();
    // The first answer already waits in the executor when the component
    // goes.
    executor.waitForPosts(1);
    running = delivery.deliver("report 1", {});
    delivery.deliver("report 2", {}, executor, count);
    queued = delivery.deliver("report 3", {});
    // The second arrival is report 1, so the destructor meets one running operation and two
    // waiting ones.
    gate.waitForArrivals(2);
  }

  EXPECT_EQ(running.get(), statusSaying("deliver report 1 stopped"));
  // A waiting operation's future is still answered, with nothing, so get() returns instead of
  // throwing for a broken promise.
  EXPECT_EQ(queued.get(), std::nullopt);
  EXPECT_EQ(operations.started(), (std::vector<std::string>{"setupState", "deliver report 1"}));
  // The setup state's callback was posted before destruction, yet running it now must not reach
  // the caller's function.
  executor.runPosted();
  EXPECT_EQ(callbacks, 0);
}

}  // namespace
}  // namespace vesk
