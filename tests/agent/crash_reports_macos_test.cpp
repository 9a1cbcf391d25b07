// The diagnostic-report folders: the .ips header parser on real headers and
// broken ones, and the source on temporary folder trees with modification
// times set relative to a fixed clock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/crash_reports_macos.h"
#include "support/fake_clock.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

const Time kNow = Time(std::chrono::seconds(1714558830));  // 2024-05-01T10:20:30Z

void setModified(const std::filesystem::path& file, Time when) {
  std::filesystem::last_write_time(
      file, std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
                std::chrono::file_clock::from_sys(when)));
}

void writeAged(const std::filesystem::path& file, std::string_view contents, std::chrono::seconds age) {
  test::writeFile(file, contents);
  setModified(file, kNow - age);
}

TEST(MacosCrashHeader, FirstLineEndsAtAnyLineBreak) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"{}\n{...}", "{}"},          // LF
      {"{}\r\n{...}", "{}"},        // CR LF
      {"{}\r{...}", "{}"},          // CR alone
      {"{}\v{...}", "{}"},          // vertical tab
      {"{}\f{...}", "{}"},          // form feed
      {"{}\xC2\x85{...}", "{}"},    // NEL
      {"{}\xE2\x80\xA8{...}", "{}"},  // LINE SEPARATOR
      {"{}\xE2\x80\xA9{...}", "{}"},  // PARAGRAPH SEPARATOR
      {"{\"a\":\"\xE2\x80\xA6\"}", "{\"a\":\"\xE2\x80\xA6\"}"},  // an ellipsis is no break; no break at all
  };
  for (const auto& c : cases) EXPECT_EQ(macos_crash::firstLine(c.text), c.want) << c.text;
}

TEST(MacosCrashHeader, ReadsRealHeaders) {
  struct Case {
    const char* fixture;
    std::string name, bundleID;
  } cases[] = {
      {"macos/DiagnosticReports/image-optimizer-2026-04-15-071259.ips", "image-optimizer", "com.image-optimizer.app"},
      {"macos/DiagnosticReports/Agent Max-2025-11-03-064710.ips", "Agent Max", "com.agentmax.desktop"},
      // a command-line tool: no bundle identifier
      {"macos/DiagnosticReports/qlcplus-2025-12-01-200611.ips", "qlcplus", ""},
  };
  for (const auto& c : cases) {
    const auto report = macos_crash::crashReportFromHeader(test::readFixture(c.fixture), kNow);
    ASSERT_TRUE(report) << c.fixture;
    EXPECT_EQ(*report, (CrashReport{c.name, c.bundleID, kNow})) << c.fixture;
  }
}

TEST(MacosCrashHeader, JudgesHeaderShapes) {
  const std::string longName(150, 'x');
  struct Case {
    const char* what;
    std::string head;
    std::optional<std::string> name, bundleID;  // name nothing: no report
  } cases[] = {
      {"bug_type as number", R"({"bug_type":309,"app_name":"Num","bundleID":"b"})" "\n", "Num", "b"},
      {"bug_type as whole float", R"({"bug_type":309.0,"app_name":"F"})", "F", ""},
      {"other bug type", R"({"bug_type":"288","app_name":"Hang"})" "\n{}", std::nullopt, std::nullopt},
      {"other bug type as number", R"({"bug_type":288,"app_name":"Hang"})", std::nullopt, std::nullopt},
      {"bug_type missing", R"({"app_name":"X"})", std::nullopt, std::nullopt},
      {"bug_type not a scalar", R"({"bug_type":["309"],"app_name":"X"})", std::nullopt, std::nullopt},
      {"name falls back", R"({"bug_type":"309","name":"Fallback"})", "Fallback", ""},
      {"unknown app", R"({"bug_type":"309"})", "Unknown app", ""},
      {"non-string members are absent", R"({"bug_type":"309","app_name":7,"name":"N","bundleID":false})", "N", ""},
      {"trimmed and cut", R"({"bug_type":"309","app_name":"  )" + longName + R"(\n","bundleID":" id "})",
       std::string(120, 'x'), "id"},
      {"header split by LINE SEPARATOR", "{\"bug_type\":\"309\",\"app_name\":\"LS\"}\xE2\x80\xA8{}", "LS", ""},
      {"not an object", R"(["bug_type","309"])", std::nullopt, std::nullopt},
      {"broken JSON", R"({"bug_type":"309","app_name":)", std::nullopt, std::nullopt},
      {"legacy text report", "Process:         Mail [123]\nPath: /x\n", std::nullopt, std::nullopt},
      {"invalid UTF-8 after the header", "{\"bug_type\":\"309\"}\n\xFF\xFE", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"binary junk", std::string("\0\x01\x02{", 4), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto report = macos_crash::crashReportFromHeader(c.head, kNow);
    ASSERT_EQ(report.has_value(), c.name.has_value()) << c.what;
    if (!report) continue;
    EXPECT_EQ(report->name, *c.name) << c.what;
    EXPECT_EQ(report->bundleID, *c.bundleID) << c.what;
  }
}

class MacosCrashSourceTest : public ::testing::Test {
 protected:
  MacosCrashSourceTest() {
    paths.root = tree / "root";
    paths.home = tree / "home";
  }
  std::filesystem::path systemFolder() const { return tree / "root/Library/Logs/DiagnosticReports"; }
  std::filesystem::path userFolder() const { return tree / "home/Library/Logs/DiagnosticReports"; }

  test::TemporaryFolder tree;
  Paths paths;
};

TEST_F(MacosCrashSourceTest, FoldersAreTheSystemsThenTheUsers) {
  EXPECT_EQ(diagnosticReportFolders(paths), (std::vector<std::filesystem::path>{systemFolder(), userFolder()}));
}

TEST_F(MacosCrashSourceTest, ListsPanicFilesOfBothFolders) {
  writeAged(systemFolder() / "Kernel-2024-04-30-101010.panic", "panic", 1 * 24h);
  writeAged(systemFolder() / "Report.PANIC", "panic", 2h);
  writeAged(systemFolder() / ".hidden.panic", "panic", 1h);
  writeAged(systemFolder() / "Retired/Old.panic", "panic", 1h);  // below a subfolder
  writeAged(systemFolder() / "Mail-2024-04-30.ips", "{}", 1h);
  writeAged(userFolder() / "User.panic", "panic", 3h);

  const auto facts = makeMacosCrashReportSource(paths)->panicReports();
  EXPECT_TRUE(facts.anyFolderReadable);
  std::vector<std::pair<std::string, Time>> got;
  for (const auto& entry : facts.entries) got.emplace_back(entry.name, entry.modifiedAt);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Time>>{{"Kernel-2024-04-30-101010.panic", kNow - 24h},
                                                           {"Report.PANIC", kNow - 2h},
                                                           {"User.panic", kNow - 3h}}));
}

TEST_F(MacosCrashSourceTest, MissingFoldersAreUnavailable) {
  auto source = makeMacosCrashReportSource(paths);
  const auto facts = source->panicReports();
  EXPECT_FALSE(facts.anyFolderReadable);
  EXPECT_TRUE(facts.entries.empty());
  EXPECT_FALSE(source->crashReports(kNow - 24h).has_value());
}

TEST_F(MacosCrashSourceTest, OneReadableFolderIsEnough) {
  std::filesystem::create_directories(userFolder());
  auto source = makeMacosCrashReportSource(paths);
  EXPECT_TRUE(source->panicReports().anyFolderReadable);
  const auto reports = source->crashReports(kNow - 24h);
  ASSERT_TRUE(reports);
  EXPECT_TRUE(reports->empty());
}

TEST_F(MacosCrashSourceTest, ReadsQualifyingCrashReports) {
  const std::string header = test::readFixture("macos/DiagnosticReports/image-optimizer-2026-04-15-071259.ips");
  const std::string prefix = R"({"bug_type":"309","app_name":"Big"})" "\n";
  // A multi-byte character cut at the read limit makes the bytes invalid.
  std::string cut = prefix + std::string(macos_crash::kHeaderReadLimit - prefix.size() - 1, 'a') + "\xC3\xA9";
  // The same size with the character wholly inside the limit.
  std::string whole = prefix + std::string(macos_crash::kHeaderReadLimit - prefix.size() - 2, 'a') + "\xC3\xA9" + "tail";

  writeAged(systemFolder() / "image-optimizer-1.ips", header, 2h);
  writeAged(systemFolder() / "OLD.IPS", header, 25h);                       // outside 24 hours
  writeAged(systemFolder() / "edge.ips", header, 24h);                      // exactly 24 hours
  writeAged(systemFolder() / "hang.ips", R"({"bug_type":"288","app_name":"Hang"})", 1h);
  writeAged(systemFolder() / "cut.ips", cut, 1h);
  writeAged(userFolder() / "whole.ips", whole, 1h);
  writeAged(userFolder() / "garbage.ips", "\x00\x01garbage", 1h);
  writeAged(userFolder() / "image-optimizer.crash", header, 1h);            // wrong extension
  writeAged(userFolder() / ".hidden.ips", header, 1h);

  const auto reports = makeMacosCrashReportSource(paths)->crashReports(kNow - 24h);
  ASSERT_TRUE(reports);
  EXPECT_EQ(*reports, (std::vector<CrashReport>{{"image-optimizer", "com.image-optimizer.app", kNow - 24h},
                                                {"image-optimizer", "com.image-optimizer.app", kNow - 2h},
                                                {"Big", "", kNow - 1h}}));
}

TEST_F(MacosCrashSourceTest, ChecksOverTheSource) {
  const std::string header = test::readFixture("macos/DiagnosticReports/Agent Max-2025-11-03-064710.ips");
  writeAged(systemFolder() / "Agent Max-1.ips", header, 3h);
  writeAged(userFolder() / "Agent Max-2.ips", header, 1h);
  auto source = makeMacosCrashReportSource(paths);
  const Check check = appCrashesCheck(*source, test::FakeClock(kNow));
  EXPECT_EQ(check.status, "warning");
  EXPECT_EQ(check.summary, "1 app(s) crashed multiple times in the last 24 hours");
  EXPECT_EQ(nlohmann::json::parse(check.metrics.at("crashedApps")),
            nlohmann::json::parse(R"([{"name":"Agent Max","bundleID":"com.agentmax.desktop","count":"2",)"
                                  R"("latestOccurredAt":"2024-05-01T09:20:30Z"}])"));
}

}  // namespace
}  // namespace vesk
