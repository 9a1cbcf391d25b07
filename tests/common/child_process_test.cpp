#include "common/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <chrono>
#include <optional>
#include <string>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Far enough away never to be reached by a working test; it only keeps a
// broken one from hanging.
SteadyClock::time_point safetyNet() { return SteadyClock::now() + 60s; }

std::optional<Child> startShell(const std::string& body) {
  ChildOptions options;
  options.ownProcessGroup = true;
  auto child = startChild("/bin/sh", {"-c", body}, options);
  if (!child) return std::nullopt;
  return std::move(*child);
}

std::string readSome(int fd, SteadyClock::time_point deadline) {
  std::array<char, 64> buffer{};
  const auto count = readSomeUntil(fd, buffer, deadline);
  return count ? std::string(buffer.data(), *count) : "(deadline)";
}

TEST(ChildProcess, ReadsGiveUpAtTheDeadlineWhileThePipeStaysOpen) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileDescriptor readEnd(fds[0]);
  FileDescriptor writeEnd(fds[1]);
  ASSERT_EQ(::write(writeEnd.get(), "abc", 3), 3);

  // What is there comes at once, even past the deadline's wait.
  EXPECT_EQ(readSome(readEnd.get(), safetyNet()), "abc");
  // Nothing more, and the writer still there: the deadline ends the wait.
  EXPECT_EQ(readSome(readEnd.get(), SteadyClock::now() + 50ms), "(deadline)");
  ASSERT_EQ(::write(writeEnd.get(), "de", 2), 2);
  EXPECT_EQ(readToEndUntil(readEnd.get(), SteadyClock::now() + 50ms), std::nullopt);

  // A deadline already passed gives up even with data waiting.
  ASSERT_EQ(::write(writeEnd.get(), "f", 1), 1);
  EXPECT_EQ(readSome(readEnd.get(), SteadyClock::now() - 1s), "(deadline)");

  writeEnd.reset();
  EXPECT_EQ(readToEndUntil(readEnd.get(), safetyNet()), "f");
  EXPECT_EQ(readSome(readEnd.get(), safetyNet()), "");
}

TEST(ChildProcess, WaitForExitUntilGivesTheStatusOrNothing) {
  auto exited = startShell("exit 7");
  ASSERT_TRUE(exited);
  EXPECT_EQ(waitForExitUntil(exited->pid, safetyNet()), 7);

  auto running = startShell("echo ready; sleep 60");
  ASSERT_TRUE(running);
  ASSERT_EQ(readSome(running->output.get(), safetyNet()), "ready\n");
  EXPECT_EQ(waitForExitUntil(running->pid, SteadyClock::now() + 50ms), std::nullopt);
  EXPECT_EQ(endChildGroup(running->pid, 10s), 128 + SIGTERM);
}

TEST(ChildProcess, EndChildGroupEndsTheChildAndWhatItStarted) {
  struct Case {
    const char* what;
    const char* body;  // prints "ready" once set up
    std::int32_t status;
  };
  const Case cases[] = {
      {"ends on SIGTERM", "echo ready; sleep 60", 128 + SIGTERM},
      // The ignored signal passes to sleep as well: only SIGKILL ends them.
      {"ignores SIGTERM", "trap '' TERM; echo ready; sleep 60", 128 + SIGKILL},
      // The child goes at once; its helper keeps the output open and ignores
      // SIGTERM, so it needs the SIGKILL sent to what is left of the group.
      {"helper holds the output", "(trap '' TERM; exec sleep 60) & echo ready; wait", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    auto child = startShell(c.body);
    ASSERT_TRUE(child) << c.what;
    ASSERT_EQ(readSome(child->output.get(), safetyNet()), "ready\n") << c.what;
    EXPECT_EQ(endChildGroup(child->pid, 100ms), c.status) << c.what;
    // End of file: nothing of the group holds the pipe any more.
    EXPECT_EQ(readToEndUntil(child->output.get(), safetyNet()), "") << c.what;
  }
}

}  // namespace
}  // namespace vesk
