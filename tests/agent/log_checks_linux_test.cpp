#include "agent/log_checks_linux.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "agent/log_timestamp.h"
#include "support/memory_state_store.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using namespace linux_logs;

std::vector<std::string> collect(const std::function<bool(const ToolLineHandler&)>& query, bool& ok) {
  std::vector<std::string> lines;
  ok = query([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(LinuxLogParsers, StorageWordingAcrossKernelVersions) {
  struct Case {
    const char* message;
    bool storage;
  };
  const Case cases[] = {
      {"blk_update_request: I/O error, dev sda, sector 12345 op 0x0:(READ)", true},  // up to 5.x
      {"print_req_error: I/O error, dev sdb, sector 2048", true},                    // 4.x
      {"I/O error, dev nvme0n1, sector 4096 op 0x1:(WRITE)", true},                 // 5.x and later
      {"Buffer I/O error on dev sda1, logical block 0, async page read", true},
      {"Buffer I/O error on device sdc1, logical block 122", true},
      {"nvme nvme0: I/O 12 QID 5 timeout, aborting", true},
      {"nvme nvme0: I/O tag 7 (1007) opcode 0x2 (Read) QID 3 timeout, reset controller", true},
      {"critical medium error, dev sda, sector 123", true},
      {"sd 0:0:0:0: [sda] tag#3 Sense Key : Medium Error [current]", true},
      {"disk4 device not responding", true},
      {"IOMedia: media error", true},
      {"NVMe timeout on queue 2", true},
      {"EXT4-fs (sda1): mounted filesystem with ordered data mode", false},
      {"ata1.00: exception Emask 0x0 SAct 0x0 SErr 0x0 action 0x0", false},
      {"timeout waiting for QI", false},
      // Each wording is found by one "o" of it and what precedes its word.
      {"I/O ERROR, DEV SDA", true},                         // upper-case "O" only
      {"sdb: i/o errors logged", true},                     // the word may go on
      {"xi/o error", true},                                 // and need not start one
      {"nvme0: Medium Error", true},
      {"QIDtimeout", true},                                 // nothing needed between them
      {"qid 5 timeout", true},
      {"nvme nvme0: QID 5", false},                         // no timeout
      {"nvme nvme0: timeout, then QID 5", false},           // "qid" after the timeout
      {"nvme  timeout", false},                             // two spaces
      {"device not  responding", false},
      {"DEVICE NOT RESPONDING", true},
      {"error", false},                                     // a word alone, at the very start
      {"i/o erro", false},                                  // cut short at the end
      {"nvme timeou", false},
      {"media: error", false},
      {"o", false},
      {"", false},
      {"\xff\xfei/o error\xff", true},                      // bytes that are not text around it
  };
  for (const auto& c : cases) EXPECT_EQ(isStorageErrorMessage(c.message), c.storage) << c.message;
}

TEST(LinuxLogParsers, ClamavDetections) {
  EXPECT_TRUE(isClamavDetection("/home/a/eicar.com: Win.Test.EICAR_HDB-1 FOUND"));
  EXPECT_TRUE(isClamavDetection("/home/a/eicar.com: Eicar-Signature FOUND \n"));
  EXPECT_FALSE(isClamavDetection("/home/a/notes.txt: OK"));
  EXPECT_FALSE(isClamavDetection("FOUND"));
  EXPECT_FALSE(isClamavDetection("SelfCheck: Database status OK."));
}

TEST(LinuxLogParsers, RenderedLinesCarryAStampLogTimestampReads) {
  struct Case {
    std::int64_t micros;
    const char* identifier;
    const char* pid;
    std::string message;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {1714558830123456, "kernel", "", "I/O error, dev sda",
       "2024-05-01 10:20:30.123456+0000 kernel: I/O error, dev sda"},
      {1714558830000001, "clamd", "812", "x FOUND", "2024-05-01 10:20:30.000001+0000 clamd[812]: x FOUND"},
      // One entry stays one line; invalid bytes are replaced.
      {0, "", "", "a\nb\xff", "1970-01-01 00:00:00.000000+0000 kernel: a b\xEF\xBF\xBD"},
      {-1, "kernel", "", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool rendered = renderLogLine(c.micros, c.identifier, c.pid, c.message, out);
    EXPECT_EQ(rendered, c.line.has_value()) << c.message;
    if (c.line) {
      EXPECT_EQ(out, *c.line);
    }
  }
  std::string out;
  renderLogLine(1714558830123456, "kernel", "", "x", out);
  EXPECT_EQ(logTimestamp(out), "2024-05-01T10:20:30.123Z");
}

TEST(LinuxLogParsers, JournalJsonEntries) {
  struct Case {
    const char* line;
    std::optional<std::string> message;
    const char* identifier;
    const char* pid;
  };
  const Case cases[] = {
      {R"({"__REALTIME_TIMESTAMP":"1714558830123456","MESSAGE":"I/O error","SYSLOG_IDENTIFIER":"kernel"})",
       "I/O error", "kernel", ""},
      // A message that is not UTF-8 comes as bytes.
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":[73,255],"_COMM":"clamd","_PID":"812"})", "I\xff", "clamd", "812"},
      // A field given twice: the first value.
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":["first","second"]})", "first", "", ""},
      // A field given twice, the first value not UTF-8.
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":[[73,255],"second"]})", "I\xff", "", ""},
      // Nesting the journal never prints.
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":[[[73]]]})", std::nullopt, "", ""},
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":[[]]})", std::nullopt, "", ""},
      // Too large to show (null), no time, not JSON, truncated.
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":null})", std::nullopt, "", ""},
      {R"({"MESSAGE":"x"})", std::nullopt, "", ""},
      {"-- No entries --", std::nullopt, "", ""},
      {R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":"tru)", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto entry = parseJournalEntry(c.line);
    ASSERT_EQ(entry.has_value(), c.message.has_value()) << c.line;
    if (!entry) continue;
    EXPECT_EQ(entry->message, *c.message);
    EXPECT_EQ(entry->identifier, c.identifier);
    EXPECT_EQ(entry->pid, c.pid);
  }
}

TEST(LinuxLogParsers, ClamavEntriesAreJudgedOnWhatTheJournalSets) {
  struct Case {
    const char* why;
    const char* unit;
    const char* executable;
    bool trusted;
  };
  const Case cases[] = {
      {"the daemon's service", "clamav-daemon.service", "/usr/sbin/clamd", true},
      {"the on-access scanner's service", "clamav-clamonacc.service", "/usr/sbin/clamonacc", true},
      {"the daemon started outside systemd", "", "/usr/sbin/clamd", true},
      {"logger -t clamd from a session", "session-2.scope", "/usr/bin/logger", false},
      {"a program named clamd in a home folder", "user@1000.service", "/home/alice/bin/clamd", false},
      {"no trusted fields at all", "", "", false},
  };
  for (const auto& c : cases) {
    JournalEntry entry;
    entry.identifier = "clamd";  // whatever the sender claims
    entry.message = "/tmp/x: Eicar-Signature FOUND";
    entry.unit = c.unit;
    entry.executable = c.executable;
    EXPECT_EQ(isTrustedClamavEntry(entry), c.trusted) << c.why;
  }
  // The fields come from the journal's JSON.
  const auto parsed = parseJournalEntry(
      R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":"x FOUND","_EXE":"/usr/sbin/clamd","_SYSTEMD_UNIT":"clamav-daemon.service"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->executable, "/usr/sbin/clamd");
  EXPECT_EQ(parsed->unit, "clamav-daemon.service");
}

TEST(LinuxLogParsers, DeeplyNestedFieldIsRefusedWithoutRecursion) {
  constexpr int kDepth = 100'000;
  const std::string line = R"({"__REALTIME_TIMESTAMP":"1","MESSAGE":)" + std::string(kDepth, '[') + "73" +
                           std::string(kDepth, ']') + "}";
  EXPECT_FALSE(parseJournalEntry(line).has_value());
}

TEST(LinuxLogParsers, KmsgRecords) {
  const auto record = parseKmsgRecord("3,1202,3599500000,-;blk_update_request: I/O error, dev sda");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->facility, 0);
  EXPECT_EQ(record->monotonicMicros, 3599500000);
  EXPECT_EQ(record->message, "blk_update_request: I/O error, dev sda");
  EXPECT_EQ(parseKmsgRecord("30,340,5690716,-,caller=T1;udevd[80]: starting")->facility, 3);
  EXPECT_FALSE(parseKmsgRecord(" SUBSYSTEM=block"));
  EXPECT_FALSE(parseKmsgRecord("garbage without a header"));
  EXPECT_FALSE(parseKmsgRecord("x,1,2,-;text"));
}

// A tree with a readable system journal (or none) and a fake journalctl.
class LinuxLogSourceTest : public ::testing::Test {
 protected:
  void withJournal() { test::writeFile(root / "var/log/journal/0f1e2d3c/system.journal", "LPKSHHRH"); }
  void withClamav() { test::writeFile(root / "usr/bin/clamscan", "#!/bin/sh\n", 0755); }
  std::unique_ptr<LogSource> source() {
    Paths paths;
    paths.root = root.path();
    paths.toolRoot = root.path();
    // The ring buffer's time 0 at 2024-05-01T09:00:00Z, now an hour later
    // plus 2 s: records before 3602 s of uptime are too old.
    return makeLinuxLogSource(paths, runner, [] {
      return KernelClock{(1714554000LL + 7202) * 1000000, 1714554000LL * 1000000};
    });
  }
  std::string journalctl() const { return (root / "usr/bin/journalctl").string(); }

  test::TemporaryFolder root;
  test::FakeToolRunner runner;
};

TEST_F(LinuxLogSourceTest, KernelJournalRenderedAndFiltered) {
  withJournal();
  runner.addOutput(journalctl(), kernelJournalArguments(), test::readFixture("linux/journal/kernel_storage_errors.json"));
  bool ok = false;
  const auto lines = collect([&](const ToolLineHandler& h) { return source()->storageErrorLines(h); }, ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0],
            "2024-05-01 10:20:31.123456+0000 kernel: blk_update_request: I/O error, dev sda, sector 12345 op "
            "0x0:(READ) flags 0x0 phys_seg 1 prio class 0");
  EXPECT_EQ(lines[8], "2024-05-01 10:20:40.123456+0000 kernel: blk_update_request: I/O error, dev sd\xEF\xBF\xBD");
  EXPECT_EQ(lines[9], "2024-05-01 10:20:41.123456+0000 kernel: ata2.00: failed command: READ DMA ata2.00: I/O error, dev sdb");
  EXPECT_EQ(runner.streamedCalls(), 1u);
  EXPECT_EQ(kernelJournalArguments(),
            (std::vector<std::string>{"--since=-1h", "--output=json", "--all", "--quiet", "--no-pager",
                                      "_TRANSPORT=kernel"}));

  // Through the shared check: every rendered line is an event with a time.
  test::MemoryStateStore state;
  const Check check = storageIOErrorsCheck(*source(), state);
  EXPECT_EQ(check.status, "error");
  EXPECT_EQ(check.metrics.at("newEvents"), "10");
  EXPECT_EQ(nlohmann::json::parse(check.metrics.at("events")).size(), 10u);
  EXPECT_EQ(state.strings[std::string(kDiskIOSeenKey)].size(), 10u);
}

TEST_F(LinuxLogSourceTest, FailingJournalctlIsAFailedQuery) {
  withJournal();
  runner.add(journalctl(), kernelJournalArguments(), ToolResult{true, 1, ""});
  test::MemoryStateStore state;
  EXPECT_EQ(storageIOErrorsCheck(*source(), state).status, "unknown");
  EXPECT_EQ(state.writes, 0);
}

TEST_F(LinuxLogSourceTest, RingBufferWhenNoJournalCanBeRead) {
  struct Case {
    const char* kmsg;  // fixture, or nothing: no /dev/kmsg
    bool ok;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Only the kernel's own records of the last hour; dictionary lines,
      // user-space records and storage wording under a broken header skipped.
      {"linux/kmsg_storage_errors/dev/kmsg",
       true,
       {"2024-05-01 10:56:40.000000+0000 kernel: Buffer I/O error on dev sda1, logical block 0, async page read",
        "2024-05-01 10:56:40.200000+0000 kernel: nvme nvme0: I/O 12 QID 5 timeout, aborting",
        "2024-05-01 10:56:40.300000+0000 kernel: sd 0:0:0:0: [sda] tag#3 Sense Key : Medium Error [current]"}},
      // Real boot records of a VM: nothing about storage.
      {"linux/kmsg_vm_boot/dev/kmsg", true, {}},
      {nullptr, false, {}},
  };
  for (const auto& c : cases) {
    test::TemporaryFolder tree;
    if (c.kmsg != nullptr) test::writeFile(tree / "dev/kmsg", test::readFixture(c.kmsg));
    Paths paths;
    paths.root = tree.path();
    paths.toolRoot = tree.path();
    const auto logs = makeLinuxLogSource(paths, runner, [] {
      return KernelClock{(1714554000LL + 7202) * 1000000, 1714554000LL * 1000000};
    });
    bool ok = false;
    const auto lines = collect([&](const ToolLineHandler& h) { return logs->storageErrorLines(h); }, ok);
    EXPECT_EQ(ok, c.ok) << (c.kmsg ? c.kmsg : "none");
    EXPECT_EQ(lines, c.lines) << (c.kmsg ? c.kmsg : "none");
  }
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(LinuxLogSourceTest, ClamavDetectionsFromTheJournal) {
  withJournal();
  withClamav();
  runner.addOutput(journalctl(), clamavJournalArguments(), test::readFixture("linux/journal/clamav_detections.json"));
  const Check check = xprotectCheck(*source());
  EXPECT_EQ(check.status, "error");
  // Four lines end in FOUND; the two a user planted under clamd's name do
  // not count.
  EXPECT_EQ(check.metrics.at("detections"), "2");
  EXPECT_EQ(check.summary, "ClamAV malware detection event(s) found in available logs; review the machine");
  const auto events = nlohmann::json::parse(check.metrics.at("events"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("occurredAt"), "2024-05-01T10:21:30.123Z");
  EXPECT_EQ(events[0].at("eventId"),
            eventIdFor("2024-05-01 10:21:30.123456+0000 clamd[812]: malware detected: "
                       "/home/alice/Downloads/eicar.com: Win.Test.EICAR_HDB-1 FOUND"));
}

TEST_F(LinuxLogSourceTest, MalwareUnknownWithoutScannerOrJournal) {
  struct Case {
    bool clamav, journal;
  };
  for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
    test::FakeToolRunner fresh;
    test::TemporaryFolder tree;
    if (c.clamav) test::writeFile(tree / "usr/sbin/clamd", "#!/bin/sh\n", 0755);
    if (c.journal) test::writeFile(tree / "run/log/journal/ab/system@0001-0002.journal", "x");
    Paths paths;
    paths.root = tree.path();
    paths.toolRoot = tree.path();
    fresh.addOutput((tree / "usr/bin/journalctl").string(), clamavJournalArguments(), "");
    const Check check = xprotectCheck(*makeLinuxLogSource(paths, fresh));
    EXPECT_EQ(check, (Check{"security.xprotect", "unknown", "ClamAV detection logs are unavailable", {}}))
        << c.clamav << c.journal;
    EXPECT_TRUE(fresh.calls().empty());
  }
}

TEST(LinuxLogSourceLive, ThisMachineAnswersInShape) {
  PosixToolRunner runner;
  const auto source = makeLinuxLogSource(Paths{}, runner);
  test::MemoryStateStore state;
  const Check storage = storageIOErrorsCheck(*source, state);
  EXPECT_EQ(storage.id, "storage.io_errors");
  EXPECT_TRUE(storage.status == "ok" || storage.status == "error" || storage.status == "unknown");
  if (storage.status != "unknown") {
    EXPECT_EQ(storage.metrics.at("windowMinutes"), "60");
    EXPECT_TRUE(nlohmann::json::parse(storage.metrics.at("events")).is_array());
  }
  const Check malware = xprotectCheck(*source);
  EXPECT_EQ(malware.id, "security.xprotect");
  EXPECT_TRUE(malware.status == "ok" || malware.status == "error" || malware.status == "unknown");
}

}  // namespace
}  // namespace vesk
