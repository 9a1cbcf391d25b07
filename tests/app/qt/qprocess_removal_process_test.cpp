/*
 * Runs short shell scripts through the removal process and checks the exit status and the captured
 * output. The fixture starts a command, turns the event loop until the callback has delivered its
 * result, then lingers briefly to catch a second call. Unlike the agent runner, a program that
 * cannot be started is also reported through the callback.
 */
#include "app/qt/qprocess_removal_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"

// The suite's QCoreApplication comes from qprocess_agent_runner_test.cpp.

namespace vesk {
namespace {

bool eventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(std::chrono::seconds(20));
  while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Stand-in removal scripts in a temporary folder.
class RemovalProcessTest : public ::testing::Test {
 public:
  // Each call overwrites the same file, so a script has to finish before the next one is written.
  std::filesystem::path script(std::string_view body) {
    const auto file = folder_ / "remove";
    test::writeFile(file, "#!/bin/sh\n" + std::string(body) + "\n", 0755);
    return file;
  }

  std::optional<RemovalExit> runToEnd(const ProcessCommand& command) {
    std::optional<RemovalExit> exit;
    int calls = 0;
    process_.start(command, [&](RemovalExit e) {
      ++calls;
      exit = std::move(e);
    });
    // Fails if the callback ran inside start, before control came back to the caller.
    EXPECT_FALSE(exit.has_value()) << "the answer comes from the event loop";
    EXPECT_TRUE(eventsUntil([&] { return exit.has_value(); }));
    // A late second answer would show here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(calls, 1);
    return exit;
  }

  test::TemporaryFolder folder_;
  QProcessRemovalProcess process_;
};

TEST_F(RemovalProcessTest, AnswersTheExitStatusAndEverythingPrinted) {
  struct Case {
    const char* why;
    std::string_view body;
    // Empty when the program left no exit status of its own, as after a signal; output printed
    // before that is still expected.
    std::optional<int> status;
    std::string output;
  } const cases[] = {
      {"prints removed", "echo removed", 0, "removed\n"},
      {"exits 1", "echo removed; exit 1", 1, "removed\n"},
      {"standard error is not read", "echo oops >&2; exit 3", 3, ""},
      // Nothing waits for input: standard input is empty.
      {"reads its input", "read answer; echo \"got:$answer\"", 0, "got:\n"},
      {"killed by a signal", "echo partial; kill -KILL $$", std::nullopt, "partial\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto exit = runToEnd({script(c.body).string(), {}});
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->exitStatus, c.status);
    EXPECT_EQ(exit->output, c.output);
  }
}

TEST_F(RemovalProcessTest, ReadsOutputPastThePipesBufferToTheEnd) {
  // 300000 bytes are more than a pipe holds by default, so the script would block in writing
  // unless its output is read while it runs. tr turns the zero bytes into letters, and echo adds
  // the final newline.
  auto exit = runToEnd({script("head -c 300000 /dev/zero | tr '\\0' a; echo").string(), {}});
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitStatus, 0);
  EXPECT_EQ(exit->output, std::string(300000, 'a') + "\n");
}

TEST_F(RemovalProcessTest, PassesTheArgumentsAsTheyAre) {
  // The brackets make an empty argument and one with a line break visible, and keep echo from
  // taking -e as its own option.
  auto exit = runToEnd({script("for a in \"$@\"; do echo \"[$a]\"; done").string(),
                        {"-e", "try\n    do shell script \"x 'y'\"", ""}});
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->output, "[-e]\n[try\n    do shell script \"x 'y'\"]\n[]\n");
}

TEST_F(RemovalProcessTest, AMissingProgramEndsWithoutAStatus) {
  // The arguments play no part here, since no program receives them; what counts is that the
  // callback still comes, with no status and no output.
  auto exit = runToEnd({(folder_ / "missing").string(), {"--anything"}});
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->exitStatus, std::nullopt);
  EXPECT_EQ(exit->output, "");
}

TEST_F(RemovalProcessTest, RunsAgainAfterAnEnd) {
  ASSERT_TRUE(runToEnd({script("echo cancelled").string(), {}}).has_value());
  // Uses the same process object as the run before. The output must be that of the second script
  // alone, so nothing of "cancelled" may be carried over.
  auto again = runToEnd({script("echo removed").string(), {}});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->output, "removed\n");
}

}  // namespace
}  // namespace vesk
