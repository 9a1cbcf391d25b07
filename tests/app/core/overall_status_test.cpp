/*
 * Feeds overallStatusLine a report of a chosen age and mix of check statuses, and compares the one
 * sentence, or nothing, that it returns. Age is settled first: from 300 seconds ahead of now to
 * 5400 seconds behind it, both included, the checks decide; outside that range they are ignored.
 * Among fresh reports the worst recognised status wins, whatever its place in the list.
 */
#include "app/core/overall_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using std::chrono::seconds;

const auto kCollectedAt = std::chrono::sys_days{std::chrono::May / 1 / 2024} + std::chrono::hours{10};

struct Case {
  const char* why;
  seconds age;  // now minus collectedAt
  std::vector<std::string> statuses;
  // Empty means that no line is to be shown, which differs from a line with empty text.
  std::optional<std::string> want;
};

TEST(OverallStatusTest, StalenessThenTheWorstCheckDecides) {
  const Case cases[] = {
      {"over 90 minutes old outranks a failure", seconds{5401}, {"critical"}, "Status unknown — report is stale"},
      {"exactly 90 minutes old is still fresh", seconds{5400}, {"critical"}, "Critical issue detected"},
      {"more than five minutes ahead is clock skew", seconds{-301}, {"ok"}, "Status unknown — report is stale"},
      {"exactly five minutes ahead is fresh", seconds{-300}, {"warning"}, "Warning detected"},
      {"just under five minutes ahead is fresh", seconds{-299}, {"unknown"}, "Some checks are unavailable"},
      {"the agent's failing status counts as critical", seconds{0}, {"ok", "error"}, "Critical issue detected"},
      {"error outranks warning and unknown", seconds{60}, {"warning", "unknown", "error"}, "Critical issue detected"},
      {"warning outranks unknown", seconds{60}, {"unknown", "warning"}, "Warning detected"},
      {"only passed checks give no line", seconds{60}, {"ok", "ok"}, std::nullopt},
      {"no checks give no line", seconds{60}, {}, std::nullopt},
      {"statuses compare case and all", seconds{60}, {"Warning", "ERROR", "Unknown", "fine"}, std::nullopt},
  };
  for (const auto& c : cases) {
    MonitoringReport report;
    report.collectedAt = kCollectedAt;
    // The checks of a case share one id, so only their statuses can explain a difference in the
    // result.
    for (const auto& status : c.statuses) report.checks.push_back({"some.check", status, "Summary", {}});
    EXPECT_EQ(overallStatusLine(report, kCollectedAt + c.age), c.want) << c.why;
  }
}

TEST(OverallStatusTest, AFractionOfASecondPastTheBoundIsStale) {
  MonitoringReport report;
  report.collectedAt = kCollectedAt;
  // An age cut down to whole seconds would come out as exactly kStaleAfter here and pass as fresh,
  // so the comparison has to keep the clock's finer precision.
  EXPECT_EQ(overallStatusLine(report, kCollectedAt + kStaleAfter + std::chrono::milliseconds{1}),
            "Status unknown — report is stale");
}

}  // namespace
}  // namespace vesk
