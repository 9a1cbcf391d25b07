/*
 * Runs HeadlessSession on fakes and checks what it prints, when it acts again and which exit
 * status it reports. A test starts the session, answers the setup state, then plays the agent's
 * and the delivery's answers in the order the core asks for them. Moving the fake clock stands in
 * for waiting, so polling and retry intervals are tested to the second. Each run gets its own
 * SessionOnFakes, whose printed() empties the output and whose finished list collects the exit
 * statuses.
 */
#include "app/headless/headless_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/delivery/status_messages.h"
#include "app/headless/once_outcome.h"
#include "tests/app/core/fake_app_seams.h"
#include "tests/app/core/fake_app_timers.h"

namespace vesk {
namespace {

using std::chrono::seconds;

const std::filesystem::path kEnrollmentFile = "/home/ada/.local/share/VESK Monitoring/enrollment.json";
const std::string kSetupLine = "VeskMonitoring: " + setupRequiredSentence(kEnrollmentFile) + "\n";

Status sent() { return {delivery_status::kReportSent, 3600, std::nullopt, false}; }
Status paused() { return {delivery_status::kDevicePaused, std::nullopt, std::nullopt, true}; }

// The headless session over the core's fakes: a fake clock, an agent and a
// delivery that answer when the test says, and its output in a string.
struct SessionOnFakes {
  explicit SessionOnFakes(bool once)
      : session(HeadlessSession::Deps{
            .options = {.once = once},
            .printer = printer,
            .timers = timers,
            .enrollmentFile = kEnrollmentFile,
            .coreParts =
                [this](AppWindows& windows, std::function<void()> quit, std::function<void()> stateChanged) {
                  // The core gets the same timers as the session, so one advance() moves both.
                  return MonitoringAppDeps{.timers = timers,
                                           .agent = agent,
                                           .delivery = delivery,
                                           .windows = windows,
                                           .emailEnrollment = enrollment,
                                           .computerNames = names,
                                           .readComputerName = [] { return std::string{}; },
                                           .composeStatusText = [](const RunState&) { return std::string{}; },
                                           .quit = std::move(quit),
                                           .stateChanged = std::move(stateChanged)};
                },
            .finish = [this](int status) { finished.push_back(status); }}) {}

  // What was printed since the last look.
  std::string printed() { return std::exchange(text, {}).str(); }

  test::FakeTimerFactory timers;
  test::FakeAgentRunner agent;
  test::FakeDeliveryService delivery;
  test::FakeEmailEnrollment enrollment;
  test::FakeComputerNames names;
  std::ostringstream text;
  // Keeps writing to this same stream object; printed() swaps the contents out of it rather than
  // replacing the object.
  StatusPrinter printer{text};
  // Comparing this with a one-element list also shows that the run was finished once and not
  // twice.
  std::vector<int> finished;
  // Has to stay the last member: it is built from the ones above and its callbacks use them, so
  // they must exist first and be destroyed after it.
  HeadlessSession session;
};

TEST(HeadlessSessionTest, SetupRequiredSaysWhatToDeployAndReadsTheStateAgainEachMinute) {
  SessionOnFakes run(false);
  run.session.start();
  run.delivery.answerState(SetupState::setupRequired);
  EXPECT_EQ(run.printed(), kSetupLine);

  // 59 seconds and then 1 more pin the interval to exactly a minute.
  run.timers.advance(seconds{59});
  EXPECT_FALSE(run.delivery.askingState());
  run.timers.advance(seconds{1});
  ASSERT_TRUE(run.delivery.askingState()) << "read again after a minute";
  run.delivery.answerState(SetupState::setupRequired);
  EXPECT_EQ(run.printed(), "") << "the same line is not repeated";

  // A deployed file turns up: the first report goes out.
  run.timers.advance(seconds{60});
  run.delivery.answerState(SetupState::pendingConfirmation);
  EXPECT_TRUE(run.agent.running());
  EXPECT_EQ(run.printed(), "VeskMonitoring: Sending the first report to confirm the connection…\n");
  // The minute timer would have asked again long before this if it were still running.
  run.timers.advance(seconds{600});
  EXPECT_FALSE(run.delivery.askingState()) << "no reading while connecting";
  EXPECT_TRUE(run.finished.empty());
}

TEST(HeadlessSessionTest, ARefusedDeviceWaitsForANewFileAndPrintsEachSentenceOnce) {
  SessionOnFakes run(false);
  run.session.start();
  run.delivery.answerState(SetupState::ready);
  run.agent.finish(std::string{"report"});
  run.delivery.answerRun(sent(), SetupState::ready);
  EXPECT_EQ(run.printed(), "VeskMonitoring: Report sent to the web\n");

  // An hour after the last report the core starts the agent again, which is why it can be finished
  // here.
  run.timers.advance(seconds{3600});
  run.agent.finish(std::string{"report"});
  run.delivery.answerRun(sent(), SetupState::ready);
  EXPECT_EQ(run.printed(), "") << "an unchanged hour stays quiet";

  run.timers.advance(seconds{3600});
  run.agent.finish(std::string{"report"});
  run.delivery.answerRun(paused(), SetupState::setupRequired);
  // The new setup state is printed before the delivery's sentence, so the setup line comes first.
  EXPECT_EQ(run.printed(), kSetupLine + "VeskMonitoring: Web reporting paused. Set up this Mac again to continue.\n");
  run.timers.advance(seconds{60});
  EXPECT_TRUE(run.delivery.askingState());
  EXPECT_TRUE(run.finished.empty()) << "the core never quits a headless run";
}

TEST(HeadlessSessionTest, AnAgentFailureWhileConnectingIsPrintedOnce) {
  SessionOnFakes run(false);
  // Set before start(), since the agent is launched as soon as the state is answered; the failure
  // then comes without finish().
  run.agent.launchFailure = "Monitoring agent is missing";
  run.session.start();
  run.delivery.answerState(SetupState::pendingConfirmation);
  EXPECT_EQ(run.printed(),
            "VeskMonitoring: Sending the first report to confirm the connection…\n"
            "VeskMonitoring: Monitoring agent is missing\n");
}

TEST(HeadlessSessionTest, AStuckConnectionIsRetriedEveryFewMinutesUntilItSucceeds) {
  SessionOnFakes run(false);
  run.session.start();
  run.delivery.answerState(SetupState::keychainUnavailable);
  EXPECT_EQ(run.printed(),
            "VeskMonitoring: Unlock Keychain, then retry the connection to finish setup.\n"
            "VeskMonitoring: Web reporting could not read the device Keychain\n");

  // The retry is due at 299 + 1 = 300 seconds after the connection got stuck.
  run.timers.advance(seconds{299});
  EXPECT_FALSE(run.agent.running());
  run.timers.advance(seconds{1});
  ASSERT_TRUE(run.agent.running()) << "the connection is tried again";
  run.agent.finish(std::string{"report"});
  // The agent did its part but the state is still stuck, so a further 300 seconds later the agent
  // must run again.
  run.delivery.answerRun({delivery_status::kKeychainUnreadable, 3600, std::nullopt, false},
                         SetupState::keychainUnavailable);
  run.timers.advance(seconds{300});
  ASSERT_TRUE(run.agent.running()) << "and again while it stays stuck";
  run.agent.finish(std::string{"report"});
  run.delivery.answerRun(sent(), SetupState::ready);
  // Covers two retry intervals. Together with the next 3000 seconds it makes 3600, the time of the
  // hourly collection.
  run.timers.advance(seconds{600});
  EXPECT_FALSE(run.agent.running()) << "no retries once connected";
  run.timers.advance(seconds{3000});
  EXPECT_TRUE(run.agent.running()) << "the hourly collection";
}

TEST(HeadlessSessionTest, OnceEndsWithTheCycleAndItsOutcome) {
  struct Case {
    const char* why;
    SetupState start;
    std::optional<AgentResult> agent;  // none: the setup state ends the cycle
    // None when the cycle ends before a delivery; `after` is then not used.
    std::optional<Status> status;
    SetupState after = SetupState::ready;
    int exitStatus;
  };
  // The outcome follows the whole cycle, not just the delivery: a queue that was sent does not
  // make up for a failed agent, while a report queued for a retry counts as success.
  const Case cases[] = {
      {"accepted", SetupState::ready, std::string{"report"}, sent(), SetupState::ready, kExitSuccess},
      {"confirmed by the first report", SetupState::pendingConfirmation, std::string{"report"}, sent(),
       SetupState::ready, kExitSuccess},
      {"queued for a retry", SetupState::pendingConfirmation, std::string{"report"},
       Status{delivery_status::kQueuedForRetry, 3600, 30, false}, SetupState::pendingConfirmation, kExitSuccess},
      {"refused", SetupState::ready, std::string{"report"}, paused(), SetupState::setupRequired, kExitFailure},
      {"the agent failed, the queue went out", SetupState::ready,
       AgentResult{unexpected(std::string{"Couldn’t generate a monitoring report"})}, sent(), SetupState::ready,
       kExitFailure},
      {"the agent failed while connecting", SetupState::pendingConfirmation,
       AgentResult{unexpected(std::string{"Couldn’t generate a monitoring report"})}, std::nullopt,
       SetupState::ready, kExitFailure},
      {"setup required", SetupState::setupRequired, std::nullopt, std::nullopt, SetupState::ready, kExitFailure},
      {"the keychain is unreadable", SetupState::keychainUnavailable, std::nullopt, std::nullopt, SetupState::ready,
       kExitFailure},
  };
  for (const auto& c : cases) {
    SessionOnFakes run(true);
    run.session.start();
    run.delivery.answerState(c.start);
    if (c.agent) run.agent.finish(*c.agent);
    if (c.status) {
      // Checked after the agent's answer, including a failed one: with a delivery still to come
      // the run must not have ended.
      ASSERT_TRUE(run.finished.empty()) << c.why;
      run.delivery.answerRun(*c.status, c.after);
    }
    EXPECT_EQ(run.finished, std::vector<int>{c.exitStatus}) << c.why;
    // The last line is the sentence the outcome came from.
    const auto text = run.printed();
    EXPECT_NE(text, "") << c.why;
    // The cases that end without a delivery are only checked for having printed something.
    if (c.status) {
      EXPECT_TRUE(text.ends_with(c.status->message + "\n")) << c.why << ": " << text;
    }
  }
}

TEST(HeadlessSessionTest, OnceDoesNotWaitForSetup) {
  SessionOnFakes run(true);
  run.session.start();
  run.delivery.answerState(SetupState::setupRequired);
  EXPECT_EQ(run.printed(), kSetupLine);
  // A run without --once would read the state again after the first of these ten minutes.
  run.timers.advance(seconds{600});
  EXPECT_FALSE(run.delivery.askingState());
  EXPECT_EQ(run.finished, std::vector<int>{kExitFailure});
}

TEST(HeadlessSessionTest, AStopEndsARunningAgentAndTheRunWithSuccess) {
  for (const bool once : {false, true}) {
    SessionOnFakes run(once);
    run.session.start();
    run.delivery.answerState(SetupState::ready);
    ASSERT_TRUE(run.agent.running());
    run.session.stop();
    // The test gives no result for the agent, so the stop itself has to terminate it and end the
    // run, in both modes.
    EXPECT_EQ(run.agent.terminated, 1);
    EXPECT_EQ(run.finished, std::vector<int>{kExitSuccess});
  }
}

TEST(HeadlessSessionTest, AStopWhileWaitingLeavesTheAgentAlone) {
  SessionOnFakes run(false);
  run.session.start();
  run.delivery.answerState(SetupState::setupRequired);
  run.session.stop();
  // No agent was started, so there is none to terminate.
  EXPECT_EQ(run.agent.terminated, 0);
  EXPECT_EQ(run.finished, std::vector<int>{kExitSuccess});
}

}  // namespace
}  // namespace vesk
