/*
 * Follows a status line from the menu to the alert and icon made from it. The line's text is its
 * own key: unavailable, stale, warning and critical rank in that rising order, with no line below
 * them, and an alert is due only when the rank goes up. statusAlert is handed the previous line by
 * its caller, so the loops here carry it from step to step. The remaining tests cover when a line
 * is shown at all and when the passing of time alone will change it.
 */
#include "app/core/status_alert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/core_test_support.h"
#include "app/core/overall_status.h"

namespace vesk {
namespace {

using std::chrono::seconds;
using test::kFixedFormatter;
using test::kReportTime;

// Listed from the lowest rank to the highest. The texts must match the menu's exactly, since a
// line that is not recognised raises no alert.
const std::string kUnavailable = "Some checks are unavailable";
const std::string kStale = "Status unknown — report is stale";
const std::string kWarning = "Warning detected";
const std::string kCritical = "Critical issue detected";

MonitoringReport reportWith(std::vector<std::pair<std::string, std::string>> idsAndStatuses) {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  for (auto& [id, status] : idsAndStatuses) report.checks.push_back({id, status, "Summary", {}});
  return report;
}

TEST(StatusAlertTest, TheLinesTheMenuShowsAreTheOnesRankedHere) {
  // Each line comes from the menu's own rule, so a reworded line there
  // would fall out of the ranking and be caught here.
  struct Case {
    std::vector<std::pair<std::string, std::string>> checks;
    seconds age;
    std::string want;
  };
  // The order of the rows matters: each line is compared with the one before it, so the table has
  // to climb one rank at a time.
  const Case cases[] = {
      {{{"a", "unknown"}}, seconds{0}, kUnavailable},
      {{{"a", "ok"}}, seconds{5401}, kStale},
      {{{"a", "warning"}}, seconds{0}, kWarning},
      {{{"a", "error"}}, seconds{0}, kCritical},
  };
  std::optional<std::string> previous;
  for (const auto& c : cases) {
    const auto line = overallStatusLine(reportWith(c.checks), kReportTime + c.age);
    // Stops the test at a wrong line, because the next row would otherwise be ranked against a bad
    // previous value.
    ASSERT_EQ(line, c.want);
    EXPECT_TRUE(statusAlert(previous, line, reportWith(c.checks), kFixedFormatter)) << c.want << " ranks higher";
    previous = line;
  }
}

TEST(StatusAlertTest, OnlyAWorseningIsAnnounced) {
  struct Case {
    const char* why;
    std::optional<std::string> previous;
    std::optional<std::string> current;
    bool announced;
  };
  const Case cases[] = {
      {"nothing to a failure", std::nullopt, kCritical, true},
      {"nothing to unavailable checks", std::nullopt, kUnavailable, true},
      {"unavailable checks to a stale report", kUnavailable, kStale, true},
      {"a stale report to a warning", kStale, kWarning, true},
      {"a warning to a failure", kWarning, kCritical, true},
      {"a failure that stays", kCritical, kCritical, false},
      {"a warning that stays", kWarning, kWarning, false},
      {"a failure that eases to a warning", kCritical, kWarning, false},
      {"a warning that turns stale", kWarning, kStale, false},
      {"all well again", kCritical, std::nullopt, false},
      {"nothing stays nothing", std::nullopt, std::nullopt, false},
      {"a line this table does not know says nothing", std::nullopt, "Something else", false},
  };
  // Holds a check of each kind, so every known line has something to name; only the title is
  // compared in this test.
  const auto report = reportWith({{"a", "error"}, {"b", "warning"}, {"c", "unknown"}});
  for (const auto& c : cases) {
    const auto alert = statusAlert(c.previous, c.current, report, kFixedFormatter);
    EXPECT_EQ(alert.has_value(), c.announced) << c.why;
    if (alert) {
      EXPECT_EQ(alert->title, *c.current) << c.why;
    }
  }
}

TEST(StatusAlertTest, AFallThenARiseAnnouncesAgain) {
  const auto report = reportWith({{"a", "warning"}});
  std::vector<bool> announced;
  std::optional<std::string> previous;
  // A braced list needs elements of one type, so the empty entry spells out the optional string
  // that the others deduce.
  for (const auto& line : {std::optional(kWarning), std::optional(kWarning), std::optional<std::string>(),
                           std::optional(kWarning)}) {
    announced.push_back(statusAlert(previous, line, report, kFixedFormatter).has_value());
    // Updated even when nothing was announced. If the empty third step were not recorded, the
    // fourth would compare a warning with a warning and stay silent.
    previous = line;
  }
  EXPECT_EQ(announced, (std::vector<bool>{true, false, false, true}));
}

TEST(StatusAlertTest, BodyNamesTheChecksBehindTheLine) {
  struct Case {
    const char* why;
    std::string line;
    std::vector<std::pair<std::string, std::string>> checks;
    std::string body;
  };
  // A name is made from the check's id: the first letter is raised, an underscore becomes a space
  // with a capital after it, and a dot stays as it is, so "system.kernel_panic" gives
  // "System.kernel Panic". At most three names are written out: with five warnings the body names
  // A, B and C and counts the other 5 - 3 = 2.
  const Case cases[] = {
      {"failing and critical checks, in file order",
       kCritical,
       {{"security.filevault", "error"}, {"storage.io_errors", "warning"}, {"system.kernel_panic", "critical"}},
       "Security.filevault, System.kernel Panic"},
      {"only the warnings for a warning",
       kWarning,
       {{"battery.health", "unknown"}, {"storage.capacity", "warning"}},
       "Storage.capacity"},
      {"only the unavailable checks for unavailable ones",
       kUnavailable,
       {{"battery.health", "unknown"}, {"os.version", "ok"}, {"security.xprotect", "unknown"}},
       "Battery.health, Security.xprotect"},
      {"three names, then a count",
       kWarning,
       {{"a", "warning"}, {"b", "warning"}, {"c", "warning"}, {"d", "warning"}, {"e", "warning"}},
       "A, B, C and 2 more"},
      {"exactly three names need no count",
       kWarning,
       {{"a", "warning"}, {"b", "warning"}, {"c", "warning"}},
       "A, B, C"},
      {"a stale report says when it was collected",
       kStale,
       {{"security.filevault", "error"}},
       "The last report was collected <2024-05-01T10:20:00Z>."},
  };
  for (const auto& c : cases) {
    // With no previous line, each known line is a rise, so every row yields an alert whose body
    // can be compared. The line is passed in directly, which is why the stale row needs no old
    // report.
    EXPECT_EQ(statusAlert(std::nullopt, c.line, reportWith(c.checks), kFixedFormatter),
              (StatusAlert{c.line, c.body}))
        << c.why;
  }
}

TEST(StatusAlertTest, IconIsBadgedWhileSomethingNeedsAttention) {
  struct Case {
    std::optional<std::string> line;
    StatusIconLook want;
  };
  // The badge starts at a warning. Unavailable checks and a stale report leave both the icon and
  // its text as they are with no line, although each of them can raise an alert.
  const Case cases[] = {
      {std::nullopt, {false, "VeskMonitoring"}},
      {kUnavailable, {false, "VeskMonitoring"}},
      {kStale, {false, "VeskMonitoring"}},
      {kWarning, {true, "VeskMonitoring: Warning detected"}},
      {kCritical, {true, "VeskMonitoring: Critical issue detected"}},
  };
  for (const auto& c : cases) EXPECT_EQ(statusIconLook(c.line), c.want) << c.line.value_or("no line");
}

TEST(StatusAlertTest, ShownLineFollowsTheMenusRule) {
  struct Case {
    const char* why;
    bool ready;
    bool report;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"ready with a report", true, true, kCritical},
      {"not ready", false, true, std::nullopt},
      {"no report", true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // The time equals the collection time, so the report is fresh and the failing check decides
    // the line.
    StatusMenuInputs in{.state = {.monitoringReady = c.ready}, .now = kReportTime};
    if (c.report) in.report = reportWith({{"a", "error"}});
    EXPECT_EQ(shownStatusLine(in), c.want) << c.why;
  }
}

TEST(StatusAlertTest, NextChangeIsWhenTheReportTurnsFreshOrStale) {
  using std::chrono::nanoseconds;
  struct Case {
    const char* why;
    std::chrono::system_clock::duration age;  // now minus collectedAt
    std::optional<std::chrono::system_clock::duration> want;  // after collectedAt
  };
  // Both bounds belong to the fresh range, so the first stale moment is one nanosecond after 5400
  // seconds. A report 3600 seconds ahead becomes fresh once now reaches 300 seconds before its
  // collection, hence the negative value. Past the stale moment no further change comes, so the
  // answer is empty.
  const Case cases[] = {
      {"fresh: turns stale just after 90 minutes", seconds{60}, seconds{5400} + nanoseconds{1}},
      {"from the future within tolerance: the same", seconds{-300}, seconds{5400} + nanoseconds{1}},
      {"at the last fresh moment: still ahead", seconds{5400}, seconds{5400} + nanoseconds{1}},
      {"too far ahead: fresh five minutes before collection", seconds{-3600}, seconds{-300}},
      {"stale for good", seconds{5400} + nanoseconds{1}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A passed check gives no line while fresh, so crossing either bound switches between no line
    // and the stale one.
    const auto report = reportWith({{"a", "ok"}});
    const auto next = nextStatusLineChange(report, kReportTime + c.age);
    ASSERT_EQ(next.has_value(), c.want.has_value()) << c.why;
    // The row that is stale for good ends here, since it has no moment to measure.
    if (!next) continue;
    EXPECT_EQ(*next - kReportTime, *c.want) << c.why;
    // The line really differs there and not a moment before.
    EXPECT_NE(overallStatusLine(report, *next), overallStatusLine(report, *next - nanoseconds{1})) << c.why;
  }
}

}  // namespace
}  // namespace vesk
