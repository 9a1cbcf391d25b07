#include "agent/log_checks_macos.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/memory_state_store.h"
#include "support/fake_tool_runner.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace vesk {
namespace {

const std::string kStoragePredicateText =
    R"((process == "kernel" OR process == "diskarbitrationd") AND (eventMessage CONTAINS[c] "I/O error" OR eventMessage CONTAINS[c] "media error" OR eventMessage CONTAINS[c] "NVMe timeout" OR eventMessage CONTAINS[c] "device not responding"))";
const std::string kXProtectPredicateText =
    R"((process CONTAINS[c] "XProtect" OR subsystem CONTAINS[c] "xprotect") AND eventMessage CONTAINS[c] "malware")";

const std::vector<std::string> kStorageArguments = {"show", "--last", "1h", "--style", "compact", "--predicate",
                                                    kStoragePredicateText};
const std::vector<std::string> kXProtectArguments = {"show", "--last", "30d", "--style", "compact", "--predicate",
                                                     kXProtectPredicateText};

// Compact stamps carry local time without an offset; pin the zone.
class MacosLogChecks : public ::testing::Test {
 protected:
  const test::ScopedTimeZone utc_{"UTC"};
  Paths paths;
  test::FakeToolRunner runner;
};

TEST_F(MacosLogChecks, RunsTheExactQueriesStreamed) {
  const auto source = makeMacosLogSource(paths, runner);
  test::MemoryStateStore state;
  storageIOErrorsCheck(*source, state);
  xprotectCheck(*source);
  ASSERT_EQ(runner.calls().size(), 2u);
  EXPECT_EQ(runner.calls()[0], (test::FakeToolRunner::Invocation{"/usr/bin/log", kStorageArguments}));
  EXPECT_EQ(runner.calls()[1], (test::FakeToolRunner::Invocation{"/usr/bin/log", kXProtectArguments}));
  EXPECT_EQ(runner.streamedCalls(), 2u);
  EXPECT_EQ(std::string(kStoragePredicate), kStoragePredicateText);
  EXPECT_EQ(std::string(kXProtectPredicate), kXProtectPredicateText);
}

TEST_F(MacosLogChecks, StorageErrorsFromCompactOutput) {
  struct Case {
    const char* fixture;
    ToolResult result;
    const char* status;
    std::map<std::string, std::string> metrics;  // without "events"
    std::vector<std::string> occurredAt;
  };
  const Case cases[] = {
      {"macos/log/header_only.txt", {}, "ok", {{"observedEvents", "0"}, {"newEvents", "0"}, {"windowMinutes", "60"}}, {}},
      // Three events; the indented continuation line is none.
      {"macos/log/storage_errors.txt",
       {},
       "error",
       {{"observedEvents", "3"}, {"newEvents", "3"}, {"windowMinutes", "60"}},
       {"2024-05-01T10:41:02.207Z", "2024-05-01T10:41:02.209Z", "2024-05-01T10:42:15.880Z"}},
      // The caller may not read the log: the tool exits 1.
      {nullptr, {true, 1, ""}, "unknown", {}, {}},
      // No log tool at all.
      {nullptr, {false, 0, ""}, "unknown", {}, {}},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner tools;
    tools.add("/usr/bin/log", kStorageArguments,
              c.fixture != nullptr ? ToolResult{true, 0, test::readFixture(c.fixture)} : c.result);
    test::MemoryStateStore state;
    const auto source = makeMacosLogSource(paths, tools);
    Check check = storageIOErrorsCheck(*source, state);
    const std::string label = c.fixture != nullptr ? c.fixture : check.summary;
    EXPECT_EQ(check.status, c.status) << label;
    std::vector<std::string> times;
    if (check.metrics.count("events")) {
      for (const auto& event : nlohmann::json::parse(check.metrics["events"])) times.push_back(event.at("occurredAt"));
      check.metrics.erase("events");
    }
    EXPECT_EQ(check.metrics, c.metrics) << label;
    EXPECT_EQ(times, c.occurredAt) << label;
    EXPECT_EQ(state.writes, c.result.exitStatus == 0 && c.fixture != nullptr ? 1 : 0) << label;
  }
}

TEST_F(MacosLogChecks, XProtectDetectionsFromCompactOutput) {
  runner.addOutput("/usr/bin/log", kXProtectArguments, test::readFixture("macos/log/xprotect_malware.txt"));
  const auto source = makeMacosLogSource(paths, runner);
  const Check check = xprotectCheck(*source);
  EXPECT_EQ(check.status, "error");
  // The remediator's "Detected" and the "BLOCKED" line count; the plain scan
  // report does not.
  EXPECT_EQ(check.metrics.at("detections"), "2");
  const auto events = nlohmann::json::parse(check.metrics.at("events"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("occurredAt"), "2024-05-01T06:14:55.946Z");
  EXPECT_EQ(events[1].at("occurredAt"), "2024-05-03T17:30:00.001Z");
  EXPECT_EQ(check.summary, "XProtect malware detection event(s) found in available logs; review the Mac");
}

TEST_F(MacosLogChecks, ToolRootPrefixesTheLogTool) {
  paths.toolRoot = "/opt/fake";
  runner.add("/opt/fake/usr/bin/log", kXProtectArguments, ToolResult{true, 0, ""});
  const auto source = makeMacosLogSource(paths, runner);
  EXPECT_EQ(xprotectCheck(*source).status, "ok");
}

}  // namespace
}  // namespace vesk
