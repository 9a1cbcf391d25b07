/*
 * Feeds scripted log lines to the storage error check and the malware check and compares the
 * status, summary, metrics and published events that come back. Expected digests, ids and times
 * are recomputed with sha256Hex, eventIdFor and logTimestamp instead of being written out. The
 * storage check also reads and updates a list of digests in a state store, so its tests seed that
 * list before the call and examine it afterwards; the malware check keeps no such memory. The
 * LogLines tests cover the layer beneath: recognising an event line and turning a tool's output
 * into lines.
 */
#include "agent/log_checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/log_timestamp.h"
#include "common/digest.h"
#include "support/memory_state_store.h"
#include "support/fake_tool_runner.h"

namespace vesk {
namespace {

// Lines and an outcome per query, handed out the way a streaming source does:
// all lines first, the outcome last.
class FakeLogSource final : public LogSource {
 public:
  std::vector<std::string> storage, malware;
  bool storageOk = true, malwareOk = true;
  MalwareWording wording;

  bool storageErrorLines(const ToolLineHandler& onLine) override { return hand(storage, storageOk, onLine); }
  bool malwareLines(const ToolLineHandler& onLine) override { return hand(malware, malwareOk, onLine); }
  MalwareWording malwareWording() const override { return wording; }

 private:
  // Calls the handler for every line even when ok is false, so a check learns of the failure only
  // after it has received everything and must hold its results back until then.
  static bool hand(const std::vector<std::string>& lines, bool ok, const ToolLineHandler& onLine) {
    for (const auto& line : lines) onLine(line);
    return ok;
  }
};

const std::string kHeader = "Timestamp               Ty Process[PID:TID]";

// A storage error line of the compact style, second `n` of the hour.
std::string storageLine(int n) {
  char stamp[64];
  // The counter feeds minute, second and millisecond: 100 gives 10:01:40.100. The +0000 offset
  // keeps the time independent of the host's zone. Equal numbers give equal bytes and so equal
  // digests, which the rerun and duplicate cases need.
  std::snprintf(stamp, sizeof stamp, "2024-05-01 10:%02d:%02d.%03d+0000", n / 60 % 60, n % 60, n % 1000);
  return std::string(stamp) + " E  kernel[0:1a2b] (apfs) disk3s1: I/O error " + std::to_string(n);
}

std::vector<std::string> storageLines(int from, int to) {
  std::vector<std::string> lines;
  for (int n = from; n <= to; ++n) lines.push_back(storageLine(n));
  return lines;
}

// The metric holds JSON as text, so it is parsed before its entries can be counted. A missing
// metric or malformed text throws, which fails the test.
nlohmann::json events(const Check& check) { return nlohmann::json::parse(check.metrics.at("events")); }

TEST(StorageIOErrorsCheck, CountsNewLinesAndRemembersThem) {
  struct Case {
    const char* name;
    std::vector<std::string> seenBefore;  // lines already reported
    std::vector<std::string> lines;
    const char* status;
    const char* summary;
    // observed counts event lines, fresh those whose digest was not stored beforehand, and
    // published those among the fresh whose time can be read. The unreadable_stamp case separates
    // the last two: 2 fresh, 1 published.
    std::size_t observed, fresh, published;
  };
  const std::vector<std::string> three = storageLines(1, 3);
  const Case cases[] = {
      // Only the column header: nothing observed.
      {"header", {}, {kHeader}, "ok", "No new storage I/O errors in the last hour", 0, 0, 0},
      {"three_new", {}, three, "error", "3 new storage I/O error log event(s) in the last hour", 3, 3, 3},
      // The same hour again: still observed, no longer new.
      {"rerun", three, three, "ok", "No new storage I/O errors in the last hour", 3, 0, 0},
      // Continuation lines without a stamp are no events.
      {"continuation", {}, {storageLine(1), "\tmore of the message", "  ... repeated 3x"}, "error",
       "1 new storage I/O error log event(s) in the last hour", 1, 1, 1},
      // A stamp logTimestamp cannot read: an event line, new, but unpublished.
      {"unreadable_stamp", {}, {"2024-05-01 10:20:30 kernel: I/O error", storageLine(9)}, "error",
       "2 new storage I/O error log event(s) in the last hour", 2, 2, 1},
      // Two identical lines are both new against what was stored before.
      {"duplicate", {}, {storageLine(5), storageLine(5)}, "error",
       "2 new storage I/O error log event(s) in the last hour", 2, 2, 2},
  };
  for (const auto& c : cases) {
    FakeLogSource source;
    source.storage = c.lines;
    test::MemoryStateStore state;
    std::vector<std::string> stored;
    for (const auto& line : c.seenBefore) stored.push_back(sha256Hex(line));
    std::sort(stored.begin(), stored.end());
    state.strings[std::string(kDiskIOSeenKey)] = stored;

    const Check check = storageIOErrorsCheck(source, state);
    EXPECT_EQ(check.id, "storage.io_errors") << c.name;
    EXPECT_EQ(check.status, c.status) << c.name;
    EXPECT_EQ(check.summary, c.summary) << c.name;
    EXPECT_EQ(check.metrics.at("observedEvents"), std::to_string(c.observed)) << c.name;
    EXPECT_EQ(check.metrics.at("newEvents"), std::to_string(c.fresh)) << c.name;
    EXPECT_EQ(check.metrics.at("windowMinutes"), "60") << c.name;
    EXPECT_EQ(events(check).size(), c.published) << c.name;

    // The seen list holds every event line's digest, ascending.
    std::vector<std::string> expected = stored;
    for (const auto& line : c.lines) {
      // Filters by shape, not by readable time: the unpublished line of unreadable_stamp is still
      // remembered, while the header and continuation lines are not.
      if (isLogEventLine(line)) expected.push_back(sha256Hex(line));
    }
    std::sort(expected.begin(), expected.end());
    // A digest is stored once. In rerun, 3 stored and 3 seen again leave 3; in duplicate, two
    // equal lines leave 1 although both counted as new. unique only removes neighbours, so the
    // sort must come first.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(state.strings[std::string(kDiskIOSeenKey)], expected) << c.name;
  }
}

TEST(StorageIOErrorsCheck, PublishesTheLastTwentyNewLines) {
  FakeLogSource source;
  source.storage = storageLines(1, 25);
  test::MemoryStateStore state;
  const Check check = storageIOErrorsCheck(source, state);
  EXPECT_EQ(check.metrics.at("newEvents"), "25");
  const auto list = events(check);
  // Stops here on a wrong size, because indexing a const JSON array beyond its end is undefined
  // behaviour.
  ASSERT_EQ(list.size(), 20u);
  // Lines 6 to 25, in order.
  for (int i = 0; i < 20; ++i) {
    const std::string line = storageLine(6 + i);
    EXPECT_EQ(list[i].at("eventId"), eventIdFor(line));
    EXPECT_EQ(list[i].at("occurredAt"), *logTimestamp(line));
    EXPECT_EQ(list[i].size(), 2u);
  }
}

TEST(StorageIOErrorsCheck, FailedQueryIsUnknownAndLeavesStateAlone) {
  // Lines arrive before the failure is known; none may count.
  FakeLogSource source;
  source.storage = storageLines(1, 3);
  source.storageOk = false;
  test::MemoryStateStore state;
  state.strings[std::string(kDiskIOSeenKey)] = {"aa"};
  const Check check = storageIOErrorsCheck(source, state);
  EXPECT_EQ(check, (Check{"storage.io_errors", "unknown", "Storage error logs are unavailable", {}}));
  // The counter would catch even a write that stores the same list again; filling strings directly
  // does not raise it.
  EXPECT_EQ(state.writes, 0);
  EXPECT_EQ(state.strings[std::string(kDiskIOSeenKey)], std::vector<std::string>{"aa"});
}

TEST(StorageIOErrorsCheck, SeenListKeepsTheGreatestThousand) {
  // 1000 stored digests plus 5 new lines: the 1000 greatest of the 1005.
  std::vector<std::string> stored;
  for (int i = 0; i < 1000; ++i) stored.push_back(sha256Hex("stored " + std::to_string(i)));
  // A stored entry that is no digest still takes part in the ordering.
  stored.back() = "zz not a digest";
  // The letter z sorts after every hexadecimal digit, so the odd entry ends up last and is sure to
  // be among the greatest.
  std::sort(stored.begin(), stored.end());
  FakeLogSource source;
  source.storage = storageLines(100, 104);
  test::MemoryStateStore state;
  state.strings[std::string(kDiskIOSeenKey)] = stored;

  const Check check = storageIOErrorsCheck(source, state);
  EXPECT_EQ(check.metrics.at("newEvents"), "5");
  std::vector<std::string> all = stored;
  for (const auto& line : source.storage) all.push_back(sha256Hex(line));
  std::sort(all.begin(), all.end());
  // Drops the 5 smallest of 1005. The cut goes by digest value and not by age, so a digest just
  // added can itself be dropped, and its line would count as new if read again. No duplicates need
  // removing, as all 1005 inputs differ.
  const std::vector<std::string> greatest(all.end() - 1000, all.end());
  EXPECT_EQ(state.strings[std::string(kDiskIOSeenKey)], greatest);
}

TEST(XProtectCheck, CountsDetectionsByKeywordAndTime) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* status;
    std::size_t detections;
  };
  const std::string stamp = "2024-05-01 10:20:30.123456+0200 XProtect[90:1] ";
  const Case cases[] = {
      {"none", {kHeader}, "ok", 0},
      // Mixed case counts.
      {"mixed_case", {stamp + "Malware BLOCKED"}, "error", 1},
      // "malware" alone is no detection.
      {"malware_only", {stamp + "malware signatures updated"}, "ok", 0},
      {"each_keyword",
       {stamp + "malware detected", stamp + "malware remediation done", stamp + "malware Quarantined",
        stamp + "malware blocked"},
       "error", 4},
      // "detection" is not "detected".
      {"detection", {stamp + "Forwarding detection succeeded!"}, "ok", 0},
      // Without a readable time a line is no detection.
      {"no_time", {"malware detected", "2024-05-01 10:20:30 malware detected"}, "ok", 0},
      // The Kelvin sign lower-cases to "k".
      {"kelvin", {stamp + "malware BLOC\xE2\x84\xAA" "ED"}, "error", 1},
      // A keyword split over two lines is not found.
      {"split", {stamp + "malware bloc", "ked"}, "ok", 0},
  };
  for (const auto& c : cases) {
    FakeLogSource source;
    source.malware = c.lines;
    // Takes no state store, so nothing is remembered between runs and a detection counts again
    // each time it is read.
    const Check check = xprotectCheck(source);
    EXPECT_EQ(check.id, "security.xprotect") << c.name;
    EXPECT_EQ(check.status, c.status) << c.name;
    EXPECT_EQ(check.metrics.at("windowDays"), "30") << c.name;
    EXPECT_EQ(check.metrics.at("detections"), std::to_string(c.detections)) << c.name;
    EXPECT_EQ(events(check).size(), c.detections) << c.name;
    EXPECT_EQ(check.summary, c.detections > 0
                                 ? "XProtect malware detection event(s) found in available logs; review the Mac"
                                 : "No XProtect malware detections found in available logs (this is not a full malware scan)")
        << c.name;
  }
}

TEST(XProtectCheck, PublishesTheLastTwentyDetections) {
  FakeLogSource source;
  for (int n = 1; n <= 23; ++n) source.malware.push_back(storageLine(n) + " malware blocked");
  const Check check = xprotectCheck(source);
  EXPECT_EQ(check.metrics.at("detections"), "23");
  const auto list = events(check);
  ASSERT_EQ(list.size(), 20u);
  // 23 detections less 20 leaves out indexes 0 to 2, so index 3 (n = 4) comes first and index 22
  // (n = 23) last.
  EXPECT_EQ(list.front().at("eventId"), eventIdFor(source.malware[3]));
  EXPECT_EQ(list.back().at("occurredAt"), *logTimestamp(source.malware[22]));
}

TEST(XProtectCheck, FailedQueryAndWording) {
  FakeLogSource source;
  source.malware = {"2024-05-01 10:20:30.123456+0200 x: malware blocked"};
  source.malwareOk = false;
  EXPECT_EQ(xprotectCheck(source), (Check{"security.xprotect", "unknown", "XProtect detection logs are unavailable", {}}));

  // The first word names the product in all three summaries, the second the device to be reviewed,
  // which appears only when something was found.
  source.wording = {"ClamAV", "machine"};
  EXPECT_EQ(xprotectCheck(source).summary, "ClamAV detection logs are unavailable");
  source.malwareOk = true;
  EXPECT_EQ(xprotectCheck(source).summary,
            "ClamAV malware detection event(s) found in available logs; review the machine");
  source.malware.clear();
  EXPECT_EQ(xprotectCheck(source).summary,
            "No ClamAV malware detections found in available logs (this is not a full malware scan)");
}

// Only the leading shape is judged, and what follows the seconds does not matter. The second case
// passes although logTimestamp finds no time in it, so an event line need not have a readable
// time.
TEST(LogLines, EventLineShape) {
  struct Case {
    const char* line;
    bool event;
  };
  const Case cases[] = {
      {"2024-05-01 10:41:02.207 E  kernel[0:1]", true},
      {"2024-05-01 10:41:02", true},
      {"2024-05-01 10:41:0", false},
      {"2024-05-01T10:41:02", false},
      {"Timestamp               Ty Process[PID:TID]", false},
      {"\t2024-05-01 10:41:02", false},
      {"２024-05-01 10:41:02", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLogEventLine(c.line), c.event) << c.line;
}

TEST(LogLines, StreamedToolLinesAreCleanAndJudgedByExitStatus) {
  struct Case {
    ToolResult result;
    bool ok;
    std::vector<std::string> lines;
  };
  // The first flag and the exit code must both be good: the last case has exit code 0 and still
  // fails. Output without a final newline still gives its last line, as in the second case.
  const Case cases[] = {
      // Empty lines dropped, invalid bytes replaced.
      {{true, 0, "a\n\n\xff" "b\n"}, true, {"a", "\xEF\xBF\xBD" "b"}},
      // A multi-byte character stays whole; a truncated one is replaced.
      {{true, 0, "caf\xC3\xA9\ncaf\xC3"}, true, {"caf\xC3\xA9", "caf\xEF\xBF\xBD"}},
      // A failing tool: its lines still arrive, the query failed.
      {{true, 1, "x\n"}, false, {"x"}},
      {{false, 0, ""}, false, {}},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner runner;
    runner.add("/usr/bin/log", {"show"}, c.result);
    std::vector<std::string> lines;
    // Copies each line, since a string_view does not own its characters and they may be gone once
    // the handler returns.
    EXPECT_EQ(streamToolLines(runner, "/usr/bin/log", {"show"}, [&](std::string_view l) { lines.emplace_back(l); }),
              c.ok);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace vesk
