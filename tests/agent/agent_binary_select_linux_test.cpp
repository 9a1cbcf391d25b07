// Runs the built agent, wired to the Linux sources, on this machine as a
// user would, and checks the shape of what it reports. Values differ per
// machine and are not compared.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/tool_runner.h"
#include "common/report/report_json.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace vesk {
namespace {

// Returns a pointer into the report's own list, valid only while the report lives, or null when no
// check has that identifier. Callers assert the result before they use it.
const Check* findCheck(const MonitoringReport& report, std::string_view id) {
  for (const auto& check : report.checks) {
    if (check.id == id) return &check;
  }
  return nullptr;
}

TEST(AgentBinary, ReportsThisMachine) {
  test::TemporaryFolder home;
  // These are set before the agent starts, so that its report lands below the temporary folder,
  // where the test looks for it.
  test::ScopedEnvironment homeVar("HOME", home.path().string());
  test::ScopedEnvironment dataVar("XDG_DATA_HOME", (home / "data").string());
  test::ScopedEnvironment stateVar("XDG_STATE_HOME", (home / "state").string());

  PosixToolRunner runner;
  const ToolResult result = runner.run(VESK_AGENT_BINARY, {"--write-local"});
  ASSERT_TRUE(result.launched);
  ASSERT_EQ(result.exitStatus, 0);
  ASSERT_FALSE(result.output.empty());
  ASSERT_EQ(result.output.back(), '\n');

  const std::string stored = test::readFile(home / "data" / "VESK Monitoring" / "latest-report.json");
  // The stored file holds the printed document without its final line feed.
  EXPECT_EQ(stored + "\n", result.output);
  const auto report = decodeReport(stored);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->checks.size(), 15u);
  ASSERT_TRUE(report->computerName);
  EXPECT_FALSE(report->computerName->empty());

  for (const auto& check : report->checks) {
    // The machine may have real problems or lack what a check needs, so each of the four status
    // words passes, and no other.
    EXPECT_TRUE(check.status == "ok" || check.status == "warning" || check.status == "error" ||
                check.status == "unknown")
        << check.id << ": " << check.status;
    EXPECT_FALSE(check.summary.empty()) << check.id;
  }
  const Check* os = findCheck(*report, "os.version");
  ASSERT_TRUE(os);
  EXPECT_EQ(os->status, "ok");
  EXPECT_TRUE(os->metrics.count("version"));

  const Check* hardware = findCheck(*report, "hardware.inventory");
  ASSERT_TRUE(hardware);
  EXPECT_EQ(hardware->status, "ok");
  ASSERT_TRUE(hardware->metrics.count("memoryBytes"));
  // Metrics are texts; a value that does not start with a number makes the conversion throw, which
  // also fails the test.
  EXPECT_GT(std::stoull(hardware->metrics.at("memoryBytes")), 0u);
  EXPECT_TRUE(hardware->metrics.count("processor") || hardware->metrics.count("modelName"));

  const Check* uptime = findCheck(*report, "system.uptime");
  ASSERT_TRUE(uptime);
  EXPECT_EQ(uptime->status, "ok");
  // Zero is accepted, for a machine that has only just started.
  EXPECT_GE(std::stoll(uptime->metrics.at("uptimeSeconds")), 0);
}

}  // namespace
}  // namespace vesk
