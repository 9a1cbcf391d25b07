/*
 * Runs the agent runner against small shell scripts that stand in for the agent, with real
 * processes and a real Qt event loop. A test writes a script, starts it through the runner and
 * turns the event loop until the callback has stored a result. A run that cannot start gives its
 * sentence as the return value instead, and the callback stays unused. Files written by the
 * script, such as its arguments and process id, let the tests look at the run from outside.
 */
#include "app/qt/qprocess_agent_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "tests/support/test_support.h"

namespace vesk {
namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;

constexpr std::string_view kNoReport = "Couldn’t generate a monitoring report";

// QProcess needs an application object and its event loop.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  // Destroys the application while the environment's own members, which it refers to, still exist.
  void TearDown() override { app_.reset(); }

 private:
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both are
  // members and not locals of SetUp.
  int argc_ = 1;
  // A writable array because argv is made of char pointers; the 12 characters and their terminator
  // take 13 of the 14 bytes.
  char name_[14] = "app_qt_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// Runs the event loop until `done`; the bound only keeps a broken runner
// from hanging the suite.
bool runEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(std::chrono::seconds(20));
  while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so a condition met in the last round before the deadline still
  // counts.
  return done();
}

// Signal 0 delivers nothing and only looks the process up. A child that has ended but was not yet
// waited for still has its pid, so ESRCH also means that it has been reaped.
bool processGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Keeps spaces and dollar signs in a path literal for the shell. The path itself must not contain
// a single quote, which would end the quoting.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A stand-in agent in a temporary folder; the script's body sees $REPORT
// (where the runner looks for the report), $ARGS and $PIDFILE.
class AgentRunnerTest : public ::testing::Test {
 public:
  std::filesystem::path agent() const { return folder_ / "VeskMonitoringAgent"; }
  std::filesystem::path reportFile() const { return folder_ / "latest-report.json"; }
  std::filesystem::path argsFile() const { return folder_ / "args"; }
  std::filesystem::path pidFile() const { return folder_ / "pid"; }

  void writeAgent(std::string_view body, unsigned mode = 0755) {
    // The three assignments come before the body, so each script can use the variables from its
    // first command.
    test::writeFile(agent(),
                    "#!/bin/sh\nREPORT=" + quoted(reportFile()) + "\nARGS=" + quoted(argsFile()) +
                        "\nPIDFILE=" + quoted(pidFile()) + "\n" + std::string(body) + "\n",
                    mode);
  }

  QProcessAgentRunner runner(AgentRunLimits limits = {}) { return {agent(), reportFile(), limits}; }

  // Starts a run that must start, and waits for its answer.
  std::optional<AgentResult> runToEnd(QProcessAgentRunner& runner, const std::string& computerName = "") {
    std::optional<AgentResult> result;
    // No value means the run has started and the answer will come through the callback. A sentence
    // means it has not, so waiting below would be pointless.
    auto failure = runner.startAgent(computerName, [&](AgentResult r) { result = std::move(r); });
    EXPECT_EQ(failure, std::nullopt);
    if (failure) return std::nullopt;
    EXPECT_TRUE(runEventsUntil([&] { return result.has_value(); }));
    return result;
  }

  // std::stol stops at the newline that echo adds. The script must have written the file before
  // this is called.
  pid_t agentPid() { return static_cast<pid_t>(std::stol(test::readFile(pidFile()))); }

  test::TemporaryFolder folder_;
};

// The table separates the report from the way the run ended: a written report counts only after
// exit status 0. The oversized one has 1048577 bytes, one more than 1 MiB (1048576).
TEST_F(AgentRunnerTest, AnswersTheReportOfACleanExitOnly) {
  struct Case {
    std::string_view why;
    std::string_view body;
    std::optional<std::string> report;  // nothing: the failure sentence
  } const cases[] = {
      {"a clean exit hands on the report's bytes", "printf '{\"r\":1}\\n' > \"$REPORT\"", "{\"r\":1}\n"},
      {"the bytes are not judged", "printf 'not json' > \"$REPORT\"", "not json"},
      {"a failed run's report is not handed on", "printf '{}' > \"$REPORT\"; exit 1", std::nullopt},
      {"a clean exit without a report", "exit 0", std::nullopt},
      {"a report over the size cap is unreadable",
       "head -c 1048577 /dev/zero > \"$REPORT\"", std::nullopt},
      {"killed by a signal", "printf '{}' > \"$REPORT\"; kill -KILL $$", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Otherwise a report left by the row before could still be there for the script that exits
    // cleanly without writing one.
    std::filesystem::remove(reportFile());
    writeAgent(c.body);
    auto r = runner();
    auto result = runToEnd(r);
    ASSERT_TRUE(result.has_value());
    if (c.report) {
      ASSERT_TRUE(result->hasValue()) << result->error();
      EXPECT_EQ(result->value(), *c.report);
    } else {
      ASSERT_FALSE(result->hasValue());
      EXPECT_EQ(result->error(), kNoReport);
    }
  }
}

TEST_F(AgentRunnerTest, PassesExactlyThreeArguments) {
  struct Case {
    std::string_view why;
    std::string computerName;
    // The s suffix keeps the embedded NULs; a plain literal would be cut at the first one. The
    // empty name gives 13 + 1 + 15 + 1 + 0 + 1 = 31 bytes, the last NUL ending the empty third
    // argument.
    std::string args;
  } const cases[] = {
      {"no stored name is a separate empty argument", "", "--write-local\0--computer-name\0\0"s},
      {"a name is passed as stored", "  Front Desk’s Mac",
       "--write-local\0--computer-name\0  Front Desk’s Mac\0"s},
  };
  // Ends each argument with a NUL, which no argument can contain, so spaces and empty arguments
  // stay distinguishable.
  writeAgent("printf '%s\\0' \"$@\" > \"$ARGS\"; printf '{}' > \"$REPORT\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = runner();
    ASSERT_TRUE(runToEnd(r, c.computerName).has_value());
    EXPECT_EQ(test::readFile(argsFile()), c.args);
  }
}

TEST_F(AgentRunnerTest, ARunThatCannotStartAnswersAtOnce) {
  struct Case {
    std::string_view why;
    std::function<void(AgentRunnerTest&)> prepare;
    std::string_view sentence;
  } const cases[] = {
      {"no file", [](AgentRunnerTest&) {}, "Monitoring agent is missing"},
      {"a folder is no executable",
       [](AgentRunnerTest& t) { std::filesystem::create_directory(t.agent()); },
       "Monitoring agent is missing"},
      {"not executable", [](AgentRunnerTest& t) { t.writeAgent("exit 0", 0644); },
       "Couldn’t launch the monitoring agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // remove_all also takes away the folder that the second row creates and accepts a path that
    // does not exist.
    std::filesystem::remove_all(agent());
    c.prepare(*this);
    auto r = runner();
    bool called = false;
    EXPECT_EQ(r.startAgent("", [&](AgentResult) { called = true; }), std::string(c.sentence));
    // Gives a wrongly queued callback the chance to run before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
  }
}

TEST_F(AgentRunnerTest, ARunPastItsLimitIsEndedAndFails) {
  struct Case {
    std::string_view why;
    // An ignored TERM stays ignored across exec, so the first script's sleep is deaf too. The
    // second waits on a background sleep because a shell runs a trap only after its foreground
    // command ends, whereas wait is interrupted at once.
    std::string_view body;
  } const cases[] = {
      {"deaf to the request to end, so only the kill ends it", "trap '' TERM; exec sleep 60"},
      {"a clean exit on request still fails",
       "sleep 60 & SLEEP=$!; trap 'kill $SLEEP; exit 0' TERM; wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A process id left by the row before would belong to an ended process and let the last check
    // pass for the wrong run.
    std::filesystem::remove(pidFile());
    // The report is written before the script hangs, so the failure comes from the limit and not
    // from a missing report. $$ stays valid after exec, which keeps the process id.
    writeAgent("echo $$ > \"$PIDFILE\"; printf '{}' > \"$REPORT\"; " + std::string(c.body));
    auto r = runner({.run = milliseconds(200), .killGrace = milliseconds(100)});
    auto result = runToEnd(r);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error(), kNoReport);
    EXPECT_TRUE(processGone(agentPid()));
  }
}

TEST_F(AgentRunnerTest, TerminateEndsTheRunWithoutAnAnswer) {
  writeAgent("echo $$ > \"$PIDFILE\"; exec sleep 60");
  auto r = runner();
  bool called = false;
  ASSERT_EQ(r.startAgent("", [&](AgentResult) { called = true; }), std::nullopt);
  // The pid is whole once its line ends.
  ASSERT_TRUE(runEventsUntil(
      [&] { return std::filesystem::exists(pidFile()) && test::readFile(pidFile()).ends_with('\n'); }));
  const pid_t pid = agentPid();
  r.terminate();
  // The process may end some time after terminate returns, so its end is waited for while events
  // are handled.
  EXPECT_TRUE(runEventsUntil([&] { return processGone(pid); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vesk
