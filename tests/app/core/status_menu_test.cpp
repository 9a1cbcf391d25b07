/*
 * Checks buildStatusMenu, which turns one set of inputs into a flat list of items. There are two
 * layouts, one for a ready application and one that asks for setup, and the inputs decide which
 * rows each contains. Tests start from readyInputs and change only the fields they are about, then
 * compare the whole list or pick out a row by its title, action or position. Items compare by
 * value, so an expected row is simply built the same way.
 */
#include "app/core/status_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/core_test_support.h"

namespace vesk {
namespace {

using test::kFixedFormatter;
using test::kReportTime;

MenuItem info(const char* title) { return MenuItem::info(title); }
MenuItem command(const char* title, MenuAction action) { return MenuItem::command(title, action); }
const MenuItem kSeparator = MenuItem::separator();

MonitoringReport reportWith(std::vector<std::string> statuses) {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  for (auto& status : statuses) report.checks.push_back({"some.check", std::move(status), "Summary", {}});
  return report;
}

// Five minutes is well inside the 90 that keep a report fresh, so the warning among the checks
// gives the line "Warning detected".
StatusMenuInputs readyInputs() {
  return {.report = reportWith({"ok", "warning"}),
          .state = {.monitoringReady = true},
          .version = "1.2.3",
          .now = kReportTime + std::chrono::minutes{5},
          .formatDate = kFixedFormatter};
}

bool hasTitle(const std::vector<MenuItem>& items, const std::string& title) {
  return std::any_of(items.begin(), items.end(), [&](const MenuItem& item) { return item.title == title; });
}

TEST(StatusMenuTest, ReadyMenuListsEveryItemInOrder) {
  // Both optional sentences are filled in so that the full menu appears; they follow the status
  // line, the error first.
  auto in = readyInputs();
  in.state.errorMessage = "Couldn’t generate a monitoring report";
  in.state.webStatus = "Reports queued for retry";
  const std::vector<MenuItem> want = {
      info("Tarrowby Ltd"),
      info("VeskMonitoring Version: 1.2.3"),
      kSeparator,
      info("Last update: <2024-05-01T10:20:00Z>"),
      kSeparator,
      info("Warning detected"),
      info("Couldn’t generate a monitoring report"),
      info("Reports queued for retry"),
      kSeparator,
      command("Check Now", MenuAction::checkNow),
      command("Settings…", MenuAction::openSettings),
      kSeparator,
      command("Open Website…", MenuAction::openWebsite),
      command("Contact Support…", MenuAction::contactSupport),
      kSeparator,
      command("Quit VeskMonitoring", MenuAction::quit),
  };
  EXPECT_EQ(buildStatusMenu(in), want);
}

TEST(StatusMenuTest, NotReadyMenuAsksForSetupAndLeavesOutTheSentences) {
  auto in = readyInputs();
  // Without a report the date row reads "Never", and without a version that row reads "Unknown";
  // neither row is dropped.
  in.report.reset();
  in.version.reset();
  in.state.monitoringReady = false;
  // Both sentences are set on purpose: only then does their absence from the list below show that
  // setup hides them.
  in.state.errorMessage = "Monitoring agent is missing";
  in.state.webStatus = "Reports queued for retry";
  // Quit follows Contact Support directly here, while the ready menu puts a separator between
  // them.
  const std::vector<MenuItem> want = {
      info("Tarrowby Ltd"),
      info("VeskMonitoring Version: Unknown"),
      kSeparator,
      info("Last update: Never"),
      kSeparator,
      info("Setup required"),
      kSeparator,
      command("Complete Setup…", MenuAction::showRequiredSetup),
      kSeparator,
      command("Open Website…", MenuAction::openWebsite),
      command("Contact Support…", MenuAction::contactSupport),
      command("Quit VeskMonitoring", MenuAction::quit),
  };
  EXPECT_EQ(buildStatusMenu(in), want);
}

TEST(StatusMenuTest, OnlyInformationalItemsAreDisabled) {
  for (const bool ready : {true, false}) {
    auto in = readyInputs();
    in.state.monitoringReady = ready;
    for (const auto& item : buildStatusMenu(in)) {
      // Separators are held to this rule as well: an item without an action must not be
      // selectable, and one with an action must be.
      EXPECT_EQ(item.enabled, item.action != MenuAction::none) << item.title;
    }
  }
}

TEST(StatusMenuTest, CollectionItemFollowsWhatIsRunning) {
  struct Case {
    const char* why;
    bool agentRunning;
    bool deliveryRunning;
    MenuItem want;
  };
  // The agent's run wins when both flags are set. While either is set the row is information only,
  // so a second check cannot be started from it.
  const Case cases[] = {
      {"the agent is running", true, false, info("Checking…")},
      {"the agent's run comes first", true, true, info("Checking…")},
      {"a report is being sent", false, true, info("Sending report…")},
      {"nothing runs", false, false, command("Check Now", MenuAction::checkNow)},
  };
  for (const auto& c : cases) {
    auto in = readyInputs();
    in.state.agentRunning = c.agentRunning;
    in.state.deliveryRunning = c.deliveryRunning;
    const auto items = buildStatusMenu(in);
    // The collection row changes its title and action with the state, so it is found by its place
    // just before Settings.
    const auto settings = std::find_if(items.begin(), items.end(),
                                       [](const MenuItem& item) { return item.action == MenuAction::openSettings; });
    // Guards the step back below: at the first item, or in an empty list, there is nothing before
    // it to read.
    ASSERT_NE(settings, items.begin()) << c.why;
    EXPECT_EQ(*(settings - 1), c.want) << c.why;
    // Being busy must not be mistaken for not being ready.
    EXPECT_FALSE(hasTitle(items, "Setup required")) << c.why;
  }
}

TEST(StatusMenuTest, SentencesThatOnlySayAllIsWellStayOutOfTheMenu) {
  struct Case {
    const char* webStatus;
    bool shown;
  };
  // The first three sentences are matched in full and dropped. The last differs from the second
  // only in its small first letter, and that is enough for it to be shown.
  const Case cases[] = {
      {"Report sent to the web", false},
      {"Web reporting is connected", false},
      {"Web reporting is set up", false},
      {"Reports queued for retry", true},
      {"web reporting is connected", true},  // compared exactly
  };
  for (const auto& c : cases) {
    auto in = readyInputs();
    in.state.webStatus = c.webStatus;
    EXPECT_EQ(hasTitle(buildStatusMenu(in), c.webStatus), c.shown) << c.webStatus;
  }
}

TEST(StatusMenuTest, StatusLineFollowsTheSeparatorAfterTheDateOnlyWithAReportWhileReady) {
  struct Case {
    const char* why;
    bool ready;
    std::optional<std::vector<std::string>> statuses;  // nothing: no report
    std::chrono::seconds age;
    std::optional<MenuItem> want;  // the item after the date's separator
  };
  // A separator as the wanted item means that no status line was added, so the next section's
  // separator comes straight after the date's. The row without a report is given a stale age to
  // show that age alone produces no line.
  const Case cases[] = {
      {"a failing check", true, {{"ok", "error"}}, std::chrono::seconds{0}, info("Critical issue detected")},
      {"stale", true, {{"ok"}}, std::chrono::seconds{5401}, info("Status unknown — report is stale")},
      {"all passed: no line", true, {{"ok"}}, std::chrono::seconds{0}, kSeparator},
      {"no report: no line", true, std::nullopt, std::chrono::seconds{5401}, kSeparator},
      {"not ready: setup instead", false, {{"error"}}, std::chrono::seconds{0}, info("Setup required")},
  };
  for (const auto& c : cases) {
    auto in = readyInputs();
    in.state.monitoringReady = c.ready;
    in.report = c.statuses ? std::optional(reportWith(*c.statuses)) : std::nullopt;
    in.now = kReportTime + c.age;
    const auto items = buildStatusMenu(in);
    // Makes index 5 valid. The rows before it are fixed: company, version, separator, date and
    // separator take indexes 0 to 4.
    ASSERT_GT(items.size(), 5u) << c.why;
    EXPECT_EQ(items[4], kSeparator) << c.why;
    EXPECT_EQ(items[5], c.want) << c.why;
  }
}

}  // namespace
}  // namespace vesk
