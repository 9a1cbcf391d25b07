/*
 * Checks the Linux removal plan in its two halves: the pkexec command that is started, and the
 * function that turns its exit into a RemovalOutcome.
 */
#include "app/core/uninstall_command_linux.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

TEST(PkexecRemovalTest, RunsThePackagesHelperAsRootWithoutATerminalPrompt) {
  EXPECT_EQ(pkexecRemovalCommand(SystemLocations{}),
            (ProcessCommand{"/usr/bin/pkexec", {"--disable-internal-agent", "/usr/lib/vesk-monitoring/uninstall-helper"}}));
}

TEST(PkexecRemovalTest, IsThisPlatformsPlan) {
  // The user id 1000 leaves no trace in the command, which equals the one built without an id.
  const RemovalPlan plan = platformRemovalPlan(SystemLocations{}, 1000);
  EXPECT_EQ(plan.command, pkexecRemovalCommand(SystemLocations{}));
  // Comparing addresses shows that the plan carries this very reader, so the status table below
  // holds for the plan too.
  EXPECT_EQ(plan.readExit, &readPkexecExit);
}

// Statuses 126 and 127 are pkexec's own answers and count as a cancel; other non-zero values, or
// no status at all, are failures.
TEST(PkexecRemovalTest, ExitStatusReadsAsTheOutcome) {
  struct Case {
    const char* why;
    std::optional<int> status;
    RemovalOutcome want;
  } const cases[] = {
      {"the helper removed the package", 0, RemovalOutcome::removed},
      {"the user dismissed the dialog", 126, RemovalOutcome::cancelled},
      {"not authorised, or no authentication agent", 127, RemovalOutcome::cancelled},
      {"the helper failed", 1, RemovalOutcome::failed},
      {"the helper failed otherwise", 2, RemovalOutcome::failed},
      {"pkexec missing, or killed", std::nullopt, RemovalOutcome::failed},
  };
  for (const auto& c : cases) {
    // Nothing is read from the output.
    EXPECT_EQ(readPkexecExit({c.status, "removed\n"}), c.want) << c.why;
  }
}

}  // namespace
}  // namespace vesk
