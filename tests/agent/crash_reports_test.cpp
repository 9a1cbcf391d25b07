// The kernel panic and application crash checks over a fake source: the
// 30-day first-scan rule, the seen list, the 24-hour window, grouping, caps
// and the character cuts of names and identifiers.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "agent/crash_reports.h"
#include "agent/log_timestamp.h"
#include "common/report/record_list.h"
#include "common/iso8601.h"
#include "support/fake_clock.h"
#include "support/memory_state_store.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;
using Json = nlohmann::json;

// 2024-05-01T10:20:30Z
const Time kNow = Time(std::chrono::seconds(1714558830));

class FakeSource final : public CrashReportSource {
 public:
  PanicFacts panics{{}, true};
  std::optional<std::vector<CrashReport>> crashes = std::vector<CrashReport>{};
  std::optional<Time> askedCutoff;

  PanicFacts panicReports() override { return panics; }
  std::optional<std::vector<CrashReport>> crashReports(Time cutoff) override {
    askedCutoff = cutoff;
    return crashes;
  }
};

PanicEntry panic(std::string name, std::chrono::seconds age) { return {std::move(name), kNow - age}; }

constexpr std::chrono::seconds kDay = 24h;

// ---- kernel panics --------------------------------------------------------

TEST(KernelPanicCheck, JudgesEntriesAgainstStateAndWindow) {
  struct Case {
    const char* what;
    std::vector<std::string> seen;
    bool initialScanDone;
    std::vector<PanicEntry> entries;
    bool readable;
    std::string status, summary;
    std::map<std::string, std::string> metrics;  // besides "events"
    std::vector<std::string> newNames;           // the reported events, oldest first
  } cases[] = {
      // first scan: only the panic inside 30 days is new
      {"first scan", {}, false, {panic("old.panic", 40 * kDay), panic("recent.panic", 2 * kDay)}, true,
       "error", "1 new kernel panic report(s) detected",
       {{"count", "2"}, {"newCount", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 2 * kDay)}},
       {"recent.panic"}},
      // everything already seen
      {"all seen", {"old.panic", "recent.panic"}, true,
       {panic("old.panic", 40 * kDay), panic("recent.panic", 2 * kDay)}, true, "ok",
       "No new kernel panics since the previous check",
       {{"count", "2"}, {"latestOccurredAt", formatUtcSeconds(kNow - 2 * kDay)}}, {}},
      // after the first scan an old file under a new name is new
      {"old copy after first scan", {"old.panic"}, true,
       {panic("old.panic", 40 * kDay), panic("copy.panic", 40 * kDay)}, true, "error",
       "1 new kernel panic report(s) detected",
       {{"count", "2"}, {"newCount", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 40 * kDay)}},
       {"copy.panic"}},
      // the cutoff itself is inside the window
      {"exactly 30 days", {}, false, {panic("edge.panic", 30 * kDay)}, true, "error",
       "1 new kernel panic report(s) detected",
       {{"count", "1"}, {"newCount", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 30 * kDay)}},
       {"edge.panic"}},
      // nothing found in a readable folder
      {"none", {}, false, {}, true, "ok", "No kernel panic reports detected", {{"count", "0"}}, {}},
      // nothing found, no folder readable
      {"unavailable", {}, false, {}, false, "unknown", "Kernel panic reports are unavailable",
       {{"count", "0"}}, {}},
      // entries found although no folder reads as readable: still judged
      {"entries without readable folder", {}, false, {panic("x.panic", 1 * kDay)}, false, "error",
       "1 new kernel panic report(s) detected",
       {{"count", "1"}, {"newCount", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1 * kDay)}},
       {"x.panic"}},
      // sorted by time; equal times keep listing order
      {"order", {}, false, {panic("b.panic", 1 * kDay), panic("a.panic", 3 * kDay), panic("c.panic", 1 * kDay)},
       true, "error", "3 new kernel panic report(s) detected",
       {{"count", "3"}, {"newCount", "3"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1 * kDay)}},
       {"a.panic", "b.panic", "c.panic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource source;
    source.panics = {c.entries, c.readable};
    test::MemoryStateStore state;
    state.strings[std::string(kKernelPanicSeenKey)] = c.seen;
    state.bools[std::string(kKernelPanicInitialScanDoneKey)] = c.initialScanDone;

    const Check check = kernelPanicCheck(source, state, test::FakeClock(kNow));
    EXPECT_EQ(check.id, "system.kernel_panic");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    auto metrics = check.metrics;
    if (!c.entries.empty()) {
      std::vector<Record> events;
      for (const auto& name : c.newNames) {
        for (const auto& entry : c.entries) {
          if (entry.name == name) {
            events.push_back({{"eventId", eventIdFor(name)}, {"occurredAt", formatUtcSeconds(entry.modifiedAt)}});
          }
        }
      }
      EXPECT_EQ(Json::parse(metrics["events"]), Json(events));
      metrics.erase("events");
    }
    EXPECT_EQ(metrics, c.metrics);
    EXPECT_TRUE(state.bools.at(std::string(kKernelPanicInitialScanDoneKey)));
  }
}

TEST(KernelPanicCheck, SecondRunReportsNothingNew) {
  FakeSource source;
  source.panics = {{panic("Kernel-2024-03-22.panic", 40 * kDay), panic("Kernel-2024-04-29.panic", 2 * kDay)}, true};
  test::MemoryStateStore state;
  EXPECT_EQ(kernelPanicCheck(source, state, test::FakeClock(kNow)).status, "error");
  EXPECT_EQ(state.strings.at(std::string(kKernelPanicSeenKey)),
            (std::vector<std::string>{"Kernel-2024-03-22.panic", "Kernel-2024-04-29.panic"}));

  const Check second = kernelPanicCheck(source, state, test::FakeClock(kNow));
  EXPECT_EQ(second.status, "ok");
  EXPECT_EQ(second.summary, "No new kernel panics since the previous check");
  EXPECT_EQ(second.metrics.at("events"), "[]");
  EXPECT_FALSE(second.metrics.contains("newCount"));
}

TEST(KernelPanicCheck, ReportsTheTenMostRecentOfMany) {
  FakeSource source;
  for (int k = 0; k < 12; ++k) source.panics.entries.push_back(panic("p" + std::to_string(k) + ".panic", (12 - k) * 1h));
  test::MemoryStateStore state;
  const Check check = kernelPanicCheck(source, state, test::FakeClock(kNow));
  EXPECT_EQ(check.metrics.at("newCount"), "12");
  const Json events = Json::parse(check.metrics.at("events"));
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events.front()["eventId"], eventIdFor("p2.panic"));
  EXPECT_EQ(events.back()["eventId"], eventIdFor("p11.panic"));
}

TEST(KernelPanicCheck, SeenListKeepsTheGreatest500Names) {
  test::MemoryStateStore state;
  std::vector<std::string> stored;
  for (int k = 100; k < 600; ++k) stored.push_back("n" + std::to_string(k));  // n100..n599, already sorted
  state.strings[std::string(kKernelPanicSeenKey)] = stored;
  state.bools[std::string(kKernelPanicInitialScanDoneKey)] = true;
  FakeSource source;
  source.panics.entries = {panic("a-first.panic", 1h), panic("z-last.panic", 1h)};
  kernelPanicCheck(source, state, test::FakeClock(kNow));
  const auto& seen = state.strings.at(std::string(kKernelPanicSeenKey));
  ASSERT_EQ(seen.size(), 500u);
  EXPECT_EQ(seen.front(), "n101");  // "a-first.panic" and "n100", the smallest, dropped
  EXPECT_EQ(seen.back(), "z-last.panic");
}

// ---- application crashes -------------------------------------------------

CrashReport crash(std::string name, std::string bundleID, std::chrono::seconds age) {
  return {std::move(name), std::move(bundleID), kNow - age};
}

TEST(AppCrashesCheck, GroupsCountsAndCaps) {
  std::vector<CrashReport> many;
  for (int k = 0; k < 25; ++k) many.push_back(crash("App" + std::to_string(k), "", 1h));
  struct Case {
    const char* what;
    std::vector<CrashReport> reports;
    std::string status, summary;
    std::string crashReports, affectedApps, repeatedApps;
    std::vector<Record> firstRecords;  // leading records of crashedApps, in order
    std::size_t recordCount;
  } cases[] = {
      // bundle identifiers compared without case; the latest report names the group
      {"case-insensitive identifier",
       {crash("App", "com.example.App", 3h), crash("App 2", "COM.EXAMPLE.APP", 1h), crash("App", "com.example.App", 2h)},
       "warning", "1 app(s) crashed multiple times in the last 24 hours", "3", "1", "1",
       {{{"name", "App 2"}, {"bundleID", "COM.EXAMPLE.APP"}, {"count", "3"},
         {"latestOccurredAt", formatUtcSeconds(kNow - 1h)}}},
       1},
      // without identifier the name groups, without case
      {"names differing in case", {crash("Editor", "", 2h), crash("editor", "", 5h)}, "warning",
       "1 app(s) crashed multiple times in the last 24 hours", "2", "1", "1",
       {{{"name", "Editor"}, {"bundleID", ""}, {"count", "2"}, {"latestOccurredAt", formatUtcSeconds(kNow - 2h)}}},
       1},
      // a single crash is listed but changes nothing
      {"single crash", {crash("Solo", "org.solo", 4h)}, "ok", "No app crashed multiple times in the last 24 hours",
       "1", "1", "0",
       {{{"name", "Solo"}, {"bundleID", "org.solo"}, {"count", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 4h)}}},
       1},
      // highest count first
      {"sorted by count",
       {crash("A", "a", 1h), crash("B", "b", 1h), crash("C", "c", 1h), crash("B", "b", 2h), crash("C", "c", 3h),
        crash("B", "b", 3h)},
       "warning", "2 app(s) crashed multiple times in the last 24 hours", "6", "3", "2",
       {{{"name", "B"}, {"bundleID", "b"}, {"count", "3"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1h)}},
        {{"name", "C"}, {"bundleID", "c"}, {"count", "2"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1h)}}},
       3},
      // equal dates: the report met first names the group
      {"equal dates", {crash("First", "x", 1h), crash("Second", "x", 1h)}, "warning",
       "1 app(s) crashed multiple times in the last 24 hours", "2", "1", "1",
       {{{"name", "First"}, {"bundleID", "x"}, {"count", "2"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1h)}}},
       1},
      // a report older than 24 hours does not count even if a source passes it
      {"outside the window", {crash("Old", "o", 25h), crash("Old", "o", 1h)}, "ok",
       "No app crashed multiple times in the last 24 hours", "1", "1", "0",
       {{{"name", "Old"}, {"bundleID", "o"}, {"count", "1"}, {"latestOccurredAt", formatUtcSeconds(kNow - 1h)}}},
       1},
      // exactly 24 hours old still counts
      {"window edge", {crash("Edge", "e", 24h), crash("Edge", "e", 1h)}, "warning",
       "1 app(s) crashed multiple times in the last 24 hours", "2", "1", "1", {}, 1},
      // no reports at all
      {"none", {}, "ok", "No app crashed multiple times in the last 24 hours", "0", "0", "0", {}, 0},
      // 25 applications: 20 records, all counted
      {"record cap", many, "ok", "No app crashed multiple times in the last 24 hours", "25", "25", "0", {}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource source;
    source.crashes = c.reports;
    const Check check = appCrashesCheck(source, test::FakeClock(kNow));
    EXPECT_EQ(source.askedCutoff, kNow - 24h);
    EXPECT_EQ(check.id, "applications.crashes");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    EXPECT_EQ(check.metrics.at("windowHours"), "24");
    EXPECT_EQ(check.metrics.at("crashReports"), c.crashReports);
    EXPECT_EQ(check.metrics.at("affectedApps"), c.affectedApps);
    EXPECT_EQ(check.metrics.at("repeatedApps"), c.repeatedApps);
    const Json records = Json::parse(check.metrics.at("crashedApps"));
    ASSERT_EQ(records.size(), c.recordCount);
    for (std::size_t k = 0; k < c.firstRecords.size(); ++k) EXPECT_EQ(records[k], Json(c.firstRecords[k]));
  }
}

TEST(AppCrashesCheck, UnavailableWithoutReadableFolder) {
  FakeSource source;
  source.crashes = std::nullopt;
  const Check check = appCrashesCheck(source, test::FakeClock(kNow));
  EXPECT_EQ(check, (Check{"applications.crashes", "unknown", "Application crash reports are unavailable", {}}));
}

// ---- names and identifiers -------------------------------------------------

TEST(CrashReportText, MakeCrashReportTrimsCutsAndDefaults) {
  const std::string longName(130, 'n');
  const std::string longID(200, 'i');
  struct Case {
    const char* what;
    std::optional<std::string_view> name, bundleID;
    std::string wantName, wantID;
  } cases[] = {
      {"no name", std::nullopt, std::nullopt, "Unknown app", ""},
      // ASCII and Unicode white space and line breaks at both ends
      {"trimmed", "\xC2\xA0 Mail\n\xE3\x80\x80", " com.apple.mail\t", "Mail", "com.apple.mail"},
      {"limits", longName, longID, std::string(120, 'n'), std::string(180, 'i')},
      // a blank name stays blank: it was present
      {"blank", "  ", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const CrashReport report = makeCrashReport(c.name, c.bundleID, kNow);
    EXPECT_EQ(report.name, c.wantName) << c.what;
    EXPECT_EQ(report.bundleID, c.wantID) << c.what;
    EXPECT_EQ(report.date, kNow);
  }
}

}  // namespace
}  // namespace vesk
