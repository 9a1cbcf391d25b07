/*
 * Pins the wording and layout of the status text. capitalizeWords is tried alone, then
 * composeStatusText joins a report's time, its checks and the sentences held in RunState into one
 * string. Whole strings are compared, so a changed newline, indent or order fails a test.
 */
#include "app/core/status_text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/core/core_test_support.h"

namespace vesk {
namespace {

using test::kFixedFormatter;
using test::kReportTime;

TEST(StatusTextTest, CapitalizesEachWordAndLowersTheRest) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"battery health", "Battery Health"},
      {"sMART STATUS", "Smart Status"},
      // Only white space separates words: the dot does not.
      {"storage.smart status", "Storage.smart Status"},
      {"  tabs\tand\nlines ", "  Tabs\tAnd\nLines "},
      {"2fa code", "2fa Code"},
      // Non-ASCII letters keep their case, the ASCII after them is lowered.
      {"élan ÉCOLE", "élan École"},
      {"\xff" "ABC", "\xff" "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalizeWords(c.text), c.want) << c.text;
}

// A title comes from the check's key: storage.smart_status turns its underscore into a space and
// reads Storage.smart Status. The metrics go in as smartStatus, device, Zone and come out as Zone,
// device, smartStatus, because capitals sort before small letters. The status words ok and unknown
// do not appear.
TEST(StatusTextTest, ListsEachCheckWithItsMetricsInKeyOrder) {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  report.checks = {
      {"storage.smart_status", "ok", "SMART status is Verified",
       {{"smartStatus", "Verified"}, {"device", "disk0"}, {"Zone", "A"}}},
      {"battery.health", "unknown", "Battery health is unavailable", {}},
  };
  const RunState state{.webStatus = "Web reporting is connected"};
  EXPECT_EQ(composeStatusText(report, state, kFixedFormatter),
            "Last checked <2024-05-01T10:20:00Z>\n"
            "\n"
            "Storage.smart Status · SMART status is Verified\n"
            "    Zone: A\n"
            "    device: disk0\n"
            "    smartStatus: Verified\n"
            "\n"
            "Battery.health · Battery health is unavailable\n"
            "\n"
            "Web reporting is connected");
}

TEST(StatusTextTest, WithoutAReportSaysSoAndEndsWithBothSentences) {
  // Shown whether or not the Mac is ready, unlike in the menu.
  for (const bool ready : {false, true}) {
    // The web sentence comes before the error although the error is set first here, and no blank
    // line precedes them as it does after a report.
    const RunState state{.monitoringReady = ready,
                         .errorMessage = "Monitoring agent is missing",
                         .webStatus = "Reports queued for retry"};
    EXPECT_EQ(composeStatusText(std::nullopt, state, kFixedFormatter),
              "No monitoring report yet\n"
              "Reports queued for retry\n"
              "Monitoring agent is missing");
  }
  EXPECT_EQ(composeStatusText(std::nullopt, RunState{}, kFixedFormatter), "No monitoring report yet");
}

TEST(StatusTextTest, AReportWithoutChecksShowsOnlyItsTime) {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  // The newline after the time stays even when nothing follows it, while the text without a report
  // ends with none.
  EXPECT_EQ(composeStatusText(report, RunState{}, kFixedFormatter), "Last checked <2024-05-01T10:20:00Z>\n");
}

}  // namespace
}  // namespace vesk
