/*
 * Drives the application through whole cycles on fakes: start asks for the setup state, the state
 * decides between collecting and setup, a finished agent run can lead to a delivery, and the
 * delivery's end leads to a new reading of the state. Tests answer the steps by hand, then look at
 * the window log, the run state and the counts of runs and deliveries. Table tests build a fresh
 * AppOnFakes per case, so nothing carries over between cases. The later tests follow an e-mail
 * enrolment through start, wait and save, with its errors and cancellations.
 */
#include "app/core/monitoring_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/core/fake_app_seams.h"
#include "tests/app/core/fake_app_timers.h"

namespace vesk {

class MonitoringAppTestPeer {
 public:
  static std::optional<std::chrono::steady_clock::time_point> nextCollection(const MonitoringApp& app) {
    // No timer and a stopped timer both give nullopt: for the tests, either means no periodic
    // collection.
    if (!app.collectionTimer_) return std::nullopt;
    return app.collectionTimer_->nextFireTime();
  }
  // Puts an empty task in place without any request, which is enough to make the app count as
  // enrolling.
  static void startEnrollmentTask(MonitoringApp& app) { app.enrollmentTask_.emplace(); }
  static bool enrolling(const MonitoringApp& app) { return app.enrollmentTask_.has_value(); }
};

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Calls = std::vector<std::string>;

// 24 days of 24 hours, that is 2,073,600 s; longer waits are expected to be cut to this.
constexpr milliseconds kTwentyFourDays = hours{24 * 24};

Status statusWith(std::optional<double> interval, std::optional<double> retry = std::nullopt) {
  return Status{"Report sent", interval, retry, false};
}

// The application on fakes: a fake clock, an agent and a delivery that
// answer when the test says, and recording windows.
struct AppOnFakes {
  AppOnFakes() {
    // Closing the setup window cancels setup, so a close made by the app itself also passes
    // through cancelSetup().
    windows.onSetupClosed = [this] { app.cancelSetup(); };
  }

  void startIn(SetupState state) {
    // start() asks for the setup state, and the app acts once that is answered. Clearing the log
    // leaves tests with just what follows.
    app.start();
    delivery.answerState(state);
    windows.calls.clear();
  }

  // A ready start whose first agent run and delivery have ended with `status`.
  void startReadyAndDeliver(const Status& status) {
    // Ends with one agent run and one delivery on the counters, the baseline for the counts in the
    // tests. The order is fixed: finishing the agent starts the delivery that answerRun() answers.
    startIn(SetupState::ready);
    agent.finish(std::string{"report"});
    delivery.answerRun(status, SetupState::ready);
    windows.calls.clear();
  }

  int agentRuns() const { return static_cast<int>(agent.names.size()); }
  std::optional<std::chrono::steady_clock::time_point> nextCollection() const {
    return MonitoringAppTestPeer::nextCollection(app);
  }

  // The fakes, the stored name and the records must be declared before the app: members are
  // destroyed in reverse order, so the app goes first, while all it refers to still lives.
  test::FakeTimerFactory timers;
  test::FakeAgentRunner agent;
  test::FakeDeliveryService delivery;
  test::FakeAppWindows windows;
  test::FakeEmailEnrollment enrollment;
  test::FakeComputerNames names;
  std::string storedName = "Studio";
  int quits = 0;
  // The states a watcher saw when told of changes, repeats left out.
  std::vector<std::string> seen;
  // The stored name is read through a callback, so a test can change it after construction. The
  // text callback returns just the web status, which is why the "settings text" lines in the log
  // show the delivery's message.
  MonitoringApp app{{timers, agent, delivery, windows, enrollment, names, [this] { return storedName; },
                     [](const RunState& state) { return state.webStatus.value_or("none"); }, [this] { ++quits; },
                     [this] {
                       // Equal states in a row are dropped, so tests depend on the order of the
                       // steps and not on how often the app reports one.
                       std::string now = describe(app.runState());
                       if (seen.empty() || seen.back() != now) seen.push_back(std::move(now));
                     }}};

  static std::string describe(const RunState& state) {
    std::string text = state.agentRunning ? "checking" : state.deliveryRunning ? "sending" : "idle";
    if (state.errorMessage) text += " / " + *state.errorMessage;
    if (state.webStatus) text += " / " + *state.webStatus;
    return text;
  }
};

class MonitoringAppTest : public ::testing::Test, protected AppOnFakes {};

// One answer to the state question decides everything compared here. A ready start uses 3600 s
// before the server has sent any interval, while a pending one runs the agent without periodic
// collection.
TEST(MonitoringApp, StartUpFollowsTheSetupState) {
  struct Case {
    SetupState state;
    Calls calls;
    bool ready;
    bool agentStarted;
    std::optional<double> interval;
    bool canSetUp;
  };
  const Case cases[] = {
      // enrolled and confirmed: collect every hour, and now
      {SetupState::ready, {"settings row: Checking connection…"}, true, true, 3600, false},
      // a first report confirms the enrolment
      {SetupState::pendingConfirmation,
       {"setup: Sending the first report to confirm the connection… (busy)"},
       false,
       true,
       std::nullopt,
       false},
      // an unenrolled Mac gets the e-mail form at once
      {SetupState::setupRequired,
       {"settings: close", "settings row: Setup required [Set Up]", "setup: email form"},
       false,
       false,
       std::nullopt,
       true},
      // the Keychain message, not busy, so its retry button works
      {SetupState::keychainUnavailable,
       {"settings row: Keychain unavailable", "setup: Unlock Keychain, then retry the connection to finish setup."},
       false,
       false,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    AppOnFakes f;
    f.app.start();
    f.delivery.answerState(c.state);
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(f.windows.calls, c.calls);
    EXPECT_EQ(f.app.monitoringReady(), c.ready);
    EXPECT_EQ(f.agent.running(), c.agentStarted);
    EXPECT_EQ(f.app.collectionInterval(), c.interval);
    EXPECT_EQ(f.app.canSetUpReporting(), c.canSetUp);
  }
}

TEST_F(MonitoringAppTest, KeychainUnavailableIsTheWebStatus) {
  startIn(SetupState::keychainUnavailable);
  EXPECT_EQ(app.runState().webStatus, "Web reporting could not read the device Keychain");
}

TEST_F(MonitoringAppTest, ReadyStartRunsTheAgentWithTheStoredName) {
  startIn(SetupState::ready);
  EXPECT_EQ(agent.names, (std::vector<std::string>{"Studio"}));
  // The first run doesn't wait for the timer: the agent starts now and the first tick comes an
  // hour later.
  EXPECT_EQ(nextCollection(), timers.now() + seconds{3600});
}

TEST(MonitoringApp, TheDeliveredIntervalDecidesTheCollectionTimer) {
  struct Case {
    std::optional<double> interval;
    std::optional<seconds> nextTick;  // from the delivery's end; absent = stopped
  };
  // The timer starts at 0 s and the delivery ends at 1000 s. Keeping 3600 s leaves the next tick
  // at 3600 s, 2600 s away; changing to 600 s counts from the delivery's end and gives 1600 s.
  const Case cases[] = {
      {3600, seconds{3600 - 1000}},  // the same period keeps the phase
      {600, seconds{600}},           // a new period restarts the timer
      {std::nullopt, std::nullopt},  // no interval, no periodic collection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval.value_or(-1));
    AppOnFakes f;
    f.startIn(SetupState::ready);
    f.timers.advance(seconds{1000});
    f.agent.finish(std::string{"report"});
    f.delivery.answerRun(statusWith(c.interval), SetupState::ready);
    std::optional<std::chrono::steady_clock::time_point> want;
    if (c.nextTick) want = f.timers.now() + *c.nextTick;
    EXPECT_EQ(f.nextCollection(), want);
    EXPECT_TRUE(f.app.monitoringReady());
  }
}

// Ticks and manual checks that come during a run or a delivery are dropped, not saved up. Two
// ticks and one checkNow() are ignored here, and after the delivery ends the tick at 10800 s
// starts the second run.
TEST_F(MonitoringAppTest, ABusyTickIsDropped) {
  startIn(SetupState::ready);
  timers.advance(seconds{3600});  // the agent still runs
  EXPECT_EQ(agentRuns(), 1);

  agent.finish(std::string{"report"});
  app.checkNow();  // the delivery still runs
  timers.advance(seconds{3600});
  EXPECT_EQ(agentRuns(), 1);
  EXPECT_EQ(delivery.delivered.size(), 1u);

  delivery.answerRun(statusWith(3600), SetupState::ready);
  timers.advance(seconds{3600});
  EXPECT_EQ(agentRuns(), 2);
}

TEST_F(MonitoringAppTest, ARetryMeetingARunningAgentIsDropped) {
  startReadyAndDeliver(statusWith(3600, 60));
  app.checkNow();
  // The retry at 60 s finds the second run under way and sends nothing; once finished, that run
  // leads to a delivery of its own.
  timers.advance(seconds{60});
  EXPECT_EQ(delivery.delivered.size(), 1u);
  EXPECT_EQ(agentRuns(), 2);
}

TEST(MonitoringApp, AnswersArrivingAfterTheAppIsGoneDoNothing) {
  test::FakeTimerFactory timers;
  test::FakeAgentRunner agent;
  test::FakeDeliveryService delivery;
  test::FakeAppWindows windows;
  test::FakeEmailEnrollment enrollment;
  test::FakeComputerNames names;
  auto makeApp = [&] {
    return std::make_unique<MonitoringApp>(MonitoringAppDeps{
        timers, agent, delivery, windows, enrollment, names, [] { return std::string{}; },
        [](const RunState&) { return std::string{}; }, [] {}});
  };
  auto app = makeApp();
  app->start();
  // The fake still holds the callback given by the destroyed app, so answering calls into it. The
  // callback must notice that the app is gone instead of touching it.
  app.reset();
  delivery.answerState(SetupState::ready);
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_FALSE(agent.running());

  // An e-mail enrolment that answers late.
  app = makeApp();
  app->start();
  // The app takes an address when setup is required, so this state is needed for a start request
  // to be held.
  delivery.answerState(SetupState::setupRequired);
  app->submitWorkEmail("ada@example.com");
  app.reset();
  windows.calls.clear();
  enrollment.answerStart(unexpected(ReportError(ReportFailure::http(400))));
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MonitoringAppTest, OtherLongOperationsHoldOffAgentAndDelivery) {
  startReadyAndDeliver(statusWith(std::nullopt));
  app.setUninstallRunning(true);
  app.checkNow();
  app.startDelivery(std::nullopt);
  // The uninstall flag is lifted first, so from here the enrolment task alone holds the work off.
  app.setUninstallRunning(false);
  MonitoringAppTestPeer::startEnrollmentTask(app);
  app.checkNow();
  app.startDelivery(std::nullopt);
  EXPECT_EQ(agentRuns(), 1);
  EXPECT_EQ(delivery.delivered.size(), 1u);
}

TEST_F(MonitoringAppTest, TheAcceptedFirstReportClosesSetupWithoutQuitting) {
  startIn(SetupState::pendingConfirmation);
  agent.finish(std::string{"report"});
  EXPECT_EQ(delivery.delivered, (std::vector<std::optional<std::string>>{"report"}));
  delivery.answerRun(statusWith(900), SetupState::ready);
  EXPECT_EQ(windows.calls,
            (Calls{"settings text: Report sent", "setup: close", "settings row: Configured"}));
  // The fake's close() calls cancelSetup() at once, and before the connection is confirmed that
  // quits. The count stays 0 only if the app tells this closing from the user giving up.
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(app.monitoringReady());
  EXPECT_EQ(app.collectionInterval(), 900);
}

TEST_F(MonitoringAppTest, AnUnconfirmedDeliveryKeepsSetupOpen) {
  startIn(SetupState::pendingConfirmation);
  agent.finish(std::string{"report"});
  // What counts is the state read after the delivery: the interval of 900 s is ignored while the
  // state is still pending, and the message goes into the setup window with the next step added.
  delivery.answerRun(Status{"Server unavailable", 900, std::nullopt, false}, SetupState::pendingConfirmation);
  EXPECT_EQ(windows.calls,
            (Calls{"settings text: Server unavailable",
                   "setup: Server unavailable. A report must reach the server to finish setup."}));
  EXPECT_FALSE(app.monitoringReady());
  EXPECT_EQ(app.collectionInterval(), std::nullopt);
}

TEST_F(MonitoringAppTest, ClosingSetupBeforeConnectedQuitsAndStopsTheWork) {
  startIn(SetupState::pendingConfirmation);
  windows.setupWindow().close();
  // The agent runs at this point, so it is terminated. The next test closes the window one step
  // later, when the run is over and the delivery is stopped instead.
  EXPECT_EQ(agent.terminated, 1);
  EXPECT_EQ(quits, 1);
}

TEST_F(MonitoringAppTest, ClosingSetupWhileDeliveringStopsTheDeliveryAndQuits) {
  startIn(SetupState::pendingConfirmation);
  agent.finish(std::string{"report"});
  windows.setupWindow().close();
  EXPECT_TRUE(delivery.deliverStop.stop_requested());
  EXPECT_EQ(agent.terminated, 0);
  EXPECT_EQ(quits, 1);
}

TEST_F(MonitoringAppTest, ClosingSetupWhenConnectedKeepsRunning) {
  startReadyAndDeliver(statusWith(3600));
  windows.setupWindow().close();
  EXPECT_EQ(quits, 0);
}

TEST_F(MonitoringAppTest, TheRetryTimerFiresOnceAndDeliversTheQueue) {
  startReadyAndDeliver(statusWith(3600, 120));
  timers.advance(seconds{119});
  EXPECT_EQ(delivery.delivered.size(), 1u);
  // At 120 s, and not a second before, the queue goes out; nullopt means that no new report was
  // made for it.
  timers.advance(seconds{1});
  EXPECT_EQ(delivery.delivered, (std::vector<std::optional<std::string>>{"report", std::nullopt}));
  delivery.answerRun(statusWith(3600), SetupState::ready);
  // The second status has no retry. The clock ends at 3120 s, short of the hourly tick at 3600 s,
  // so a further delivery could come only from the retry timer firing again.
  timers.advance(seconds{3000});
  EXPECT_EQ(delivery.delivered.size(), 2u);
}

TEST_F(MonitoringAppTest, RetryingWhileNotReadyConfirmsTheConnection) {
  startIn(SetupState::pendingConfirmation);
  agent.finish(std::string{"report"});
  delivery.answerRun(statusWith(std::nullopt, 30), SetupState::pendingConfirmation);
  windows.calls.clear();
  // Until the app is ready, a retry makes a new report instead of sending the queue: the agent
  // runs a second time and the setup window shows progress.
  timers.advance(seconds{30});
  EXPECT_EQ(windows.calls, (Calls{"setup: Sending the first report to confirm the connection… (busy)"}));
  EXPECT_EQ(agentRuns(), 2);
}

TEST_F(MonitoringAppTest, NeedsEnrollmentStopsCollectingAndOffersSetup) {
  startReadyAndDeliver(statusWith(3600));
  app.checkNow();
  agent.finish(std::string{"report"});
  // The last field outweighs the rest: the state reads ready and the status has an interval and a
  // retry, yet both timers must stay silent for the 48 hours below.
  delivery.answerRun(Status{"Device paused", 3600, 60, true}, SetupState::ready);
  EXPECT_EQ(windows.calls, (Calls{"settings text: Device paused", "settings: close",
                                  "settings row: Setup required [Set Up]", "setup: email form"}));
  EXPECT_FALSE(app.monitoringReady());
  EXPECT_TRUE(app.canSetUpReporting());
  EXPECT_EQ(nextCollection(), std::nullopt);
  timers.advance(hours{48});
  EXPECT_EQ(agentRuns(), 2);
  EXPECT_EQ(delivery.delivered.size(), 2u);
}

// Waits from the server as the timers take them: within one second to 24
// days, and NaN as no value.
TEST(MonitoringApp, ServerWaitsAreBoundedForTheCollectionTimer) {
  struct Case {
    double interval;
    std::optional<milliseconds> period;
  };
  // A wait of 0.1 s is raised to 1 s; 2^62 s, the largest 64-bit count and infinity are cut to 24
  // days. NaN compares false with everything, so a plain clamp would let it through, and it needs
  // a case of its own.
  const Case cases[] = {
      {1, seconds{1}},
      {0.1, seconds{1}},
      {std::ldexp(1.0, 62), kTwentyFourDays},
      {static_cast<double>(std::numeric_limits<std::uint64_t>::max()), kTwentyFourDays},
      {std::numeric_limits<double>::infinity(), kTwentyFourDays},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},  // as if absent: collection stops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    AppOnFakes f;
    f.startReadyAndDeliver(statusWith(c.interval));
    if (!c.period) {
      EXPECT_EQ(f.nextCollection(), std::nullopt);
      continue;
    }
    // One millisecond short of the period there is no new run; the last millisecond brings it. The
    // first run and its delivery have ended, so the tick isn't dropped as busy.
    f.timers.advance(*c.period - milliseconds{1});
    EXPECT_EQ(f.agent.names.size(), 1u);
    f.timers.advance(milliseconds{1});
    EXPECT_EQ(f.agent.names.size(), 2u);
  }
}

TEST(MonitoringApp, ServerWaitsAreBoundedForTheRetryTimer) {
  struct Case {
    double retry;
    std::optional<milliseconds> delay;
  };
  const Case cases[] = {
      {0.1, seconds{1}},
      {1e9, kTwentyFourDays},
      {std::numeric_limits<double>::infinity(), kTwentyFourDays},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},  // as if absent: no retry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry);
    AppOnFakes f;
    // Without an interval the collection timer is off, so the count of deliveries depends on the
    // retry timer alone.
    f.startReadyAndDeliver(statusWith(std::nullopt, c.retry));
    // For NaN no retry is expected, so the clock runs a day past the upper bound to show that none
    // comes.
    const milliseconds wait = c.delay.value_or(kTwentyFourDays + hours{24});
    f.timers.advance(wait - milliseconds{1});
    EXPECT_EQ(f.delivery.delivered.size(), 1u);
    f.timers.advance(milliseconds{1});
    EXPECT_EQ(f.delivery.delivered.size(), c.delay ? 2u : 1u);
  }
}

TEST_F(MonitoringAppTest, AFailedAgentRunSendsTheQueueOnlyWhenReady) {
  startIn(SetupState::ready);
  agent.finish(unexpected(std::string{"Couldn’t generate a monitoring report"}));
  // The delivery without a report still sends what was queued before. The error goes into the run
  // state, and the windows are left alone because the app is ready.
  EXPECT_EQ(delivery.delivered, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(app.runState().errorMessage, "Couldn’t generate a monitoring report");
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MonitoringAppTest, AgentProblemsShowInSetupWhileNotReady) {
  startIn(SetupState::pendingConfirmation);
  agent.finish(unexpected(std::string{"Couldn’t generate a monitoring report"}));
  // While the connection is pending, a failed run has no delivery after it; the user sees the
  // error in the setup window.
  EXPECT_TRUE(delivery.delivered.empty());
  EXPECT_EQ(windows.calls, (Calls{"setup: Couldn’t generate a monitoring report"}));

  agent.launchFailure = "Couldn’t launch the monitoring agent";
  windows.calls.clear();
  // A launch failure comes back from startAgent() itself, so the busy line is followed by the
  // error within this one call.
  app.confirmConnection();
  EXPECT_EQ(windows.calls, (Calls{"setup: Sending the first report to confirm the connection… (busy)",
                                  "setup: Couldn’t launch the monitoring agent"}));
  EXPECT_EQ(app.runState().errorMessage, "Couldn’t launch the monitoring agent");
  EXPECT_FALSE(app.runState().agentRunning);
}

TEST_F(MonitoringAppTest, RequiredSetupShowsTheFormOrTheConnection) {
  startIn(SetupState::pendingConfirmation);
  app.showRequiredSetup();  // the agent runs
  agent.finish(std::string{"report"});
  delivery.answerRun(statusWith(std::nullopt), SetupState::pendingConfirmation);
  windows.calls.clear();
  app.showRequiredSetup();
  EXPECT_EQ(windows.calls, (Calls{"setup: Report sent"}));

  // Starts the same app a second time, now with setup required. During an uninstall the request
  // shows nothing, so the log holds one form, not two.
  startIn(SetupState::setupRequired);
  app.setUninstallRunning(true);
  app.showRequiredSetup();
  app.setUninstallRunning(false);
  app.showRequiredSetup();
  EXPECT_EQ(windows.calls, (Calls{"setup: email form"}));
}

TEST_F(MonitoringAppTest, RequiredSetupBeforeAnyWordIsBusyWhileCollecting) {
  startIn(SetupState::pendingConfirmation);
  app.showRequiredSetup();
  // No delivery has ended, so there is no message to repeat and a standard sentence takes its
  // place; the agent runs, hence the busy mark.
  EXPECT_EQ(windows.calls, (Calls{"setup: Finish connecting this Mac to continue. (busy)"}));
}

TEST_F(MonitoringAppTest, AWatcherIsToldOfEveryStepOfACycle) {
  app.start();
  delivery.answerState(SetupState::ready);
  agent.finish(unexpected(std::string{"Couldn’t generate a monitoring report"}));
  delivery.answerRun({.message = "Reports queued for retry", .interval = 3600, .retry = 20}, SetupState::ready);
  // The step from agent to delivery must be told as one change: an idle moment in between would
  // show up as an extra entry. The agent's error survives the delivery, and the web message joins
  // it.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "checking",
                      "sending / Couldn’t generate a monitoring report",
                      "idle / Couldn’t generate a monitoring report / Reports queued for retry",
                  }));
}

// The e-mail enrolment, from the form's address to the first report.
class SubmitWorkEmailTest : public MonitoringAppTest {
 protected:
  void SetUp() override { startIn(SetupState::setupRequired); }

  // pending() and identity() give equal values on every call, so tests can compare what the fakes
  // recorded with a fresh one.
  static report_api::PendingEnrollment pending() {
    return {"6F1C2B1E-0F0A-4E4B-9C3D-2A1B0C9D8E7F", std::string(64, 'a'), {}, 5};
  }
  static Identity identity() { return {"https://reporting.example.com/", Uuid{}, std::string(64, 'b'), 3600}; }

  // Start answered, link confirmed: only the save is left.
  void enrolUpToTheSave() {
    app.submitWorkEmail("ada@example.com");
    enrollment.answerStart(pending());
    enrollment.answerWait(identity());
  }
};

TEST_F(SubmitWorkEmailTest, TheConfirmedLinkSavesTheIdentityAndConfirmsTheConnection) {
  app.submitWorkEmail("ada@example.com");
  EXPECT_EQ(enrollment.started, (std::vector<std::pair<std::string, std::string>>{{"ada@example.com", "Studio"}}));
  EXPECT_EQ(windows.calls, (Calls{"setup status: Requesting a verification email… (busy)"}));
  windows.calls.clear();

  enrollment.answerStart(pending());
  EXPECT_EQ(enrollment.waited, (std::vector<report_api::PendingEnrollment>{pending()}));
  EXPECT_EQ(windows.calls, (Calls{"setup: waiting for link"}));
  windows.calls.clear();

  enrollment.answerWait(identity());
  EXPECT_EQ(delivery.saved, (std::vector<Identity>{identity()}));
  // Nothing is shown until the save is answered; only then is the enrolment over and the first
  // report started.
  EXPECT_TRUE(windows.calls.empty());
  delivery.answerSave(ReportResult<void>{});

  EXPECT_EQ(windows.calls, (Calls{"settings row: Set up",
                                  "setup: Sending the first report to confirm the connection… (busy)"}));
  EXPECT_FALSE(app.canSetUpReporting());
  EXPECT_FALSE(MonitoringAppTestPeer::enrolling(app));
  EXPECT_EQ(app.runState().webStatus, "Web reporting is set up");
  EXPECT_TRUE(agent.running());
}

TEST_F(SubmitWorkEmailTest, AnErrorShowsItsSentenceAndFreesTheForm) {
  struct Case {
    const char* step;
    ReportError error;
    std::string sentence;
  };
  const Case cases[] = {
      {"start", ReportFailure::http(400), "The service could not use that address. Check it and try again."},
      {"start", PlatformError{PlatformError::Kind::transport, "timed out", {}},
       "Could not complete setup. Check your connection and try again."},
      {"wait", ReportFailure::of(ReportFailure::Kind::enrollmentExpired),
       "The request expired. Check your work address and request a new email."},
      {"save", ReportFailure::of(ReportFailure::Kind::keychain),
       "The Mac could not save its credentials in Keychain. Unlock Keychain and try again."},
  };
  for (const Case& c : cases) {
    AppOnFakes f;
    f.startIn(SetupState::setupRequired);
    f.app.submitWorkEmail("ada@example.com");
    const std::string step = c.step;
    if (step == "start") {
      f.enrollment.answerStart(unexpected(c.error));
    } else {
      f.enrollment.answerStart(pending());
      if (step == "wait") {
        f.enrollment.answerWait(unexpected(c.error));
      } else {
        f.enrollment.answerWait(identity());
        f.delivery.answerSave(ReportResult<void>(unexpected(c.error)));
      }
    }
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(f.windows.calls.back(), "setup status: " + c.sentence);
    EXPECT_TRUE(f.app.canSetUpReporting());
    EXPECT_FALSE(MonitoringAppTestPeer::enrolling(f.app));
    EXPECT_FALSE(f.agent.running());
    // The form works again.
    f.app.submitWorkEmail("ada@example.com");
    // The new request gets through only if the failed one left no task behind.
    EXPECT_EQ(f.enrollment.started.size(), 2u);
  }
}

TEST_F(SubmitWorkEmailTest, ACancelledEnrolmentShowsNothing) {
  struct Case {
    const char* why;
    bool linkRequested;  // the start was answered before the window closed
    std::function<void(AppOnFakes&)> answer;
  };
  const ReportError cancelled = PlatformError{PlatformError::Kind::cancelled, "cancelled", {}};
  const Case cases[] = {
      {"the start ends with the cancellation error", false,
       [&](AppOnFakes& f) { f.enrollment.answerStart(unexpected(cancelled)); }},
      {"the start succeeds after the stop", false, [](AppOnFakes& f) { f.enrollment.answerStart(pending()); }},
      {"the wait ends with the cancellation error", true,
       [&](AppOnFakes& f) { f.enrollment.answerWait(unexpected(cancelled)); }},
      {"the wait fails otherwise after the stop", true,
       [](AppOnFakes& f) { f.enrollment.answerWait(unexpected(ReportError(ReportFailure::http(500)))); }},
      {"the link is confirmed after the stop", true, [](AppOnFakes& f) { f.enrollment.answerWait(identity()); }},
  };
  for (const Case& c : cases) {
    AppOnFakes f;
    f.startIn(SetupState::setupRequired);
    f.app.submitWorkEmail("ada@example.com");
    if (c.linkRequested) f.enrollment.answerStart(pending());
    f.windows.calls.clear();
    f.app.cancelSetup();
    EXPECT_TRUE(f.enrollment.lastStop.stop_requested()) << c.why;
    // The fake doesn't react to the stop and still holds the callback, so an answer can arrive
    // after it. Even a confirmed link must then save nothing, and the single quit comes from
    // cancelSetup().
    c.answer(f);
    EXPECT_TRUE(f.windows.calls.empty()) << c.why;
    EXPECT_TRUE(f.delivery.saved.empty()) << c.why;
    EXPECT_FALSE(MonitoringAppTestPeer::enrolling(f.app)) << c.why;
    EXPECT_EQ(f.quits, 1) << c.why;
  }
}

TEST_F(SubmitWorkEmailTest, AStoppedSaveShowsNothing) {
  enrolUpToTheSave();
  windows.calls.clear();
  app.cancelSetup();
  EXPECT_TRUE(delivery.saveStop.stop_requested());
  // nullopt is the answer of a save that was stopped, apart from success and from an error; it
  // frees the task without a message.
  delivery.answerSave(std::nullopt);
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_FALSE(MonitoringAppTestPeer::enrolling(app));
}

TEST_F(SubmitWorkEmailTest, BusyRule) {
  struct Case {
    const char* why;
    SetupState start;
    std::function<void(AppOnFakes&)> before;
  };
  const Case cases[] = {
      {"setup is not offered", SetupState::ready, [](AppOnFakes&) {}},
      {"an enrolment runs", SetupState::setupRequired,
       [](AppOnFakes& f) { f.app.submitWorkEmail("first@example.com"); }},
      {"a delivery runs", SetupState::setupRequired, [](AppOnFakes& f) { f.app.startDelivery(std::nullopt); }},
      {"an uninstall runs", SetupState::setupRequired, [](AppOnFakes& f) { f.app.setUninstallRunning(true); }},
  };
  for (const Case& c : cases) {
    AppOnFakes f;
    f.startIn(c.start);
    c.before(f);
    // One in the case of the running enrolment, zero in the others, so the count below is compared
    // with this and not with zero.
    const auto startsBefore = f.enrollment.started.size();
    f.windows.calls.clear();
    f.app.submitWorkEmail("ada@example.com");
    EXPECT_EQ(f.enrollment.started.size(), startsBefore) << c.why;
    EXPECT_TRUE(f.windows.calls.empty()) << c.why;
  }
}

TEST_F(SubmitWorkEmailTest, TheComputerNameIsTheStoredOneElseTheSystems) {
  struct Case {
    std::string stored;
    std::optional<std::string> userVisible;
    std::optional<std::string> host;
    std::string sent;
    const char* why;
  };
  // The sources are tried in order: stored name, computer name, host name; an empty stored name
  // counts as none. A stored name of 200 letters reaches the request as its first 150.
  const Case cases[] = {
      {"Studio", "Ada’s MacBook", "ada-mbp", "Studio", "the name chosen in settings"},
      {"", "Ada’s MacBook", "ada-mbp", "Ada’s MacBook", "no stored name: the system's computer name"},
      {"", std::nullopt, "ada-mbp", "ada-mbp", "no computer name: the host name"},
      {std::string(200, 'n'), "Ada’s MacBook", "ada-mbp", std::string(150, 'n'), "a long name is cut to 150"},
  };
  for (const Case& c : cases) {
    AppOnFakes f;
    f.storedName = c.stored;
    f.names.userVisible = c.userVisible;
    f.names.host = c.host;
    f.startIn(SetupState::setupRequired);
    f.app.submitWorkEmail("ada@example.com");
    ASSERT_EQ(f.enrollment.started.size(), 1u) << c.why;
    EXPECT_EQ(f.enrollment.started[0].second, c.sent) << c.why;
  }
}

}  // namespace
}  // namespace vesk
