/*
 * Runs ToolUpdaterStarter on small shell scripts and checks when requestRun counts a start request
 * as delivered. The fixture writes a script, the starter runs it, and the script can leave
 * evidence in the temporary folder: its arguments, its own process id or that of its helper. The
 * first test instead compares the launchd and systemd command lines as plain values and starts
 * nothing.
 */
#include "app/core/updater_starter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "common/decimal.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vesk {
namespace {

TEST(UpdaterStartCommandTest, EachServiceManagerIsAskedByAbsolutePathWithFixedArguments) {
  EXPECT_EQ(launchdKickstartCommand(),
            (ToolCommand{"/bin/launchctl", {"kickstart", "system/kelmora.monitoring.updater"}}));
  EXPECT_EQ(systemdStartCommand(),
            (ToolCommand{"/usr/bin/systemctl",
                         {"start", "--no-block", "--no-ask-password", "kelmora.monitoring.updater.service"}}));
}

// Signal 0 delivers nothing and just looks the process up. An exited child that nobody has waited
// for still exists, so ESRCH also shows that the tool was reaped.
bool processGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Stand-in tools in a temporary folder.
class ToolUpdaterStarterTest : public ::testing::Test {
 protected:
  ToolCommand tool(const std::string& body, unsigned mode = 0755) {
    const auto path = folder_ / "updater-start";
    test::writeFile(path, "#!/bin/sh\n" + body + "\n", mode);
    return {path.string(), {"kickstart", "system/kelmora.monitoring.updater"}};
  }

  std::string file(const char* name) const { return (folder_ / name).string(); }

  test::TemporaryFolder folder_;
};

TEST_F(ToolUpdaterStarterTest, DeliveredOnlyWhenTheToolRanAndExitedWithZero) {
  struct Case {
    const char* why;
    std::string body;
    unsigned mode;
    bool want;
  };
  const Case cases[] = {
      {"exit 0", "exit 0", 0755, true},
      {"refused: exit 1", "echo 'Operation not permitted' >&2; exit 1", 0755, false},
      {"output is read and dropped", "head -c 1000000 /dev/zero; exit 0", 0755, true},
      {"killed by a signal", "kill -9 $$", 0755, false},
      {"not executable", "exit 0", 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ToolUpdaterStarter starter(tool(c.body, c.mode));
    EXPECT_EQ(starter.requestRun({}), c.want);
  }
  ToolUpdaterStarter missing({file("no-such-tool"), {}});
  EXPECT_FALSE(missing.requestRun({}));
}

TEST_F(ToolUpdaterStarterTest, PassesExactlyItsArguments) {
  // printf repeats its format for each argument, so a missing, extra or split argument would
  // change the file.
  ToolUpdaterStarter starter(tool("printf '%s|' \"$@\" > '" + file("args") + "'"));
  ASSERT_TRUE(starter.requestRun({}));
  EXPECT_EQ(test::readFile(file("args")), "kickstart|system/kelmora.monitoring.updater|");
}

TEST_F(ToolUpdaterStarterTest, AToolThatExitedHasAnsweredThoughItsHelperHoldsTheOutput) {
  // The background sleep inherits the tool's output and keeps it open after the tool exits;
  // waiting for end of file would last up to 600 seconds.
  ToolUpdaterStarter starter(tool("sleep 600 & echo $! > '" + file("helper") + "'; exit 0"));
  EXPECT_TRUE(starter.requestRun({}));
  const auto helper = parseUnsignedDecimal(trimWhitespace(test::readFile(file("helper"))), 1u << 22);
  ASSERT_TRUE(helper);
  ::kill(static_cast<pid_t>(*helper), SIGKILL);
}

TEST_F(ToolUpdaterStarterTest, AStopEndsTheToolAndAnswersNotDelivered) {
  const auto fifo = file("started");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // exec keeps the process id, so the id written to the fifo is that of the sleep the stop must
  // end.
  ToolUpdaterStarter starter(tool("echo $$ > '" + fifo + "'; exec sleep 600"));
  std::stop_source stop;
  std::string pid;
  std::jthread stopper([&] {
    // Blocks until the tool has written its process id: it is running.
    pid = test::readFile(fifo);
    stop.request_stop();
  });
  EXPECT_FALSE(starter.requestRun(stop.get_token()));
  // The join must come before pid is read, since the other thread writes it.
  stopper.join();
  const auto toolPid = parseUnsignedDecimal(trimWhitespace(pid), 1u << 22);
  ASSERT_TRUE(toolPid);
  EXPECT_TRUE(processGone(static_cast<pid_t>(*toolPid)));
}

}  // namespace
}  // namespace vesk
