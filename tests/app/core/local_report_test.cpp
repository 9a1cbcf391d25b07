/*
 * Checks that the latest report on disk is read back whole, and that whatever can't be read as a
 * report gives nothing. Each test gets its own temporary folder, writes to the path UserFolders
 * gives and calls readLatestReport(). The table of bad contents is followed into the menu and the
 * status text, which must look as if no report had ever come.
 */
#include "app/core/local_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/core_test_support.h"
#include "app/core/status_menu.h"
#include "app/core/status_text.h"
#include "common/report/report_json.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::kReportTime;

MonitoringReport sampleReport() {
  MonitoringReport report;
  report.reportId = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
  report.collectedAt = kReportTime;
  report.checks = {{"security.filevault", "error", "FileVault is disabled", {{"enabled", "false"}}}};
  return report;
}

// The report's bytes padded with trailing white space to `size` bytes.
std::string paddedTo(std::string bytes, std::size_t size) {
  // JSON allows white space after the value, so padding changes the size but not the report. The
  // size must not be below the current length, or resize() would cut the text.
  bytes.resize(size, ' ');
  return bytes;
}

class LocalReportTest : public ::testing::Test {
 protected:
  UserFolders folders() const {
    UserFolders folders;
    folders.home = home.path();
    folders.applicationSupport = home / "support";
    return folders;
  }
  std::filesystem::path reportFile() const { return folders().latestReportFile(); }

  test::TemporaryFolder home;
};

TEST_F(LocalReportTest, ReadsTheAgentsLatestReport) {
  test::writeFile(reportFile(), encodeReport(sampleReport()));
  EXPECT_EQ(readLatestReport(folders()), sampleReport());
}

TEST_F(LocalReportTest, AReportOfExactlyTheCapIsRead) {
  test::writeFile(reportFile(), paddedTo(encodeReport(sampleReport()), kMaxLocalReportBytes));
  EXPECT_EQ(readLatestReport(folders()), sampleReport());
}

TEST_F(LocalReportTest, AnythingButAReportCountsAsNone) {
  const std::string good = encodeReport(sampleReport());
  std::string notUtf8 = good;
  // The byte 0xFF never occurs in UTF-8. It replaces one letter inside a string value, so the JSON
  // around it stays well formed and only the encoding is wrong.
  notUtf8.replace(notUtf8.find("FileVault is disabled"), 1, "\xff");
  struct Case {
    const char* why;
    std::optional<std::string> contents;  // nothing: no file at all
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"one byte over the cap", paddedTo(good, kMaxLocalReportBytes + 1)},
      {"two MiB", paddedTo(good, 2 * 1024 * 1024)},
      {"not UTF-8", notUtf8},
      {"JSON but not a report", R"({"checks": []})"},
      {"cut short", good.substr(0, good.size() / 2)},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before; removing one that isn't there is no error.
    std::filesystem::remove(reportFile());
    if (c.contents) test::writeFile(reportFile(), *c.contents);
    const auto report = readLatestReport(folders());
    EXPECT_EQ(report, std::nullopt) << c.why;

    const auto menu = buildStatusMenu({.report = report,
                                       .state = {.monitoringReady = true},
                                       .now = kReportTime,
                                       .formatDate = test::kFixedFormatter});
    // An assertion, since the lines below index up to 5 and must not read past the end of a
    // shorter menu.
    ASSERT_GT(menu.size(), 5u) << c.why;
    EXPECT_EQ(menu[3].title, "Last update: Never") << c.why;
    EXPECT_EQ(menu[5].kind, MenuItem::Kind::separator) << c.why << ": no status line";
    EXPECT_EQ(composeStatusText(report, {}, test::kFixedFormatter), "No monitoring report yet") << c.why;
  }
}

TEST_F(LocalReportTest, AFolderOrAnUnreadableFileCountsAsNone) {
  // Makes a folder at the path of the report file itself; being empty, it can be removed by the
  // plain remove() below.
  std::filesystem::create_directories(reportFile());
  EXPECT_EQ(readLatestReport(folders()), std::nullopt);
  std::filesystem::remove(reportFile());

  test::writeFile(reportFile(), encodeReport(sampleReport()), 0);
  std::filesystem::permissions(reportFile(), std::filesystem::perms::none);
  // Root reads any file; the case only means something for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(readLatestReport(folders()), std::nullopt);
  }
}

}  // namespace
}  // namespace vesk
