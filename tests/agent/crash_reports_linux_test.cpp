// The Linux crash source: kdump and pstore names, coredumpctl and journal
// JSON, apport reports, the source over fixture trees and recorded tool
// runs, and a sanity run on this machine.
#include <gtest/gtest.h>

#include <map>

#include "agent/crash_reports_linux.h"
#include "support/memory_state_store.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

const Time kNow = Time(std::chrono::seconds(1714558830));  // 2024-05-01T10:20:30Z
const Time kCutoff = kNow - 24h;

Time micros(std::int64_t value) { return Time(std::chrono::microseconds(value)); }

void setModified(const std::filesystem::path& file, Time when) {
  std::filesystem::last_write_time(
      file, std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
                std::chrono::file_clock::from_sys(when)));
}

TEST(LinuxCrashNames, RecognisesKdumpFoldersAndPstoreRecords) {
  struct Case {
    std::string_view name;
    bool kdump, pstore;
  } cases[] = {
      {"202404301512", true, false},                      // Debian, Ubuntu
      {"127.0.0.1-2024-04-30-15:12:44", true, false},     // Fedora, RHEL
      {"myhost.example-2024-04-30-15:12:44", true, false},  // a named dump target
      {"-2024-04-30-15:12:44", false, false},             // no host part
      {"20240430151", false, false},                      // one digit short
      {"kexec_cmd", false, false},
      {"_usr_bin_foo.1000.crash", false, false},
      {"dmesg-erst-7320842347218599937", false, true},
      {"dmesg-efi-171449236401001", false, true},
      {"dmesg-ramoops-0", false, true},
      {"console-ramoops-0", false, false},  // every boot's console log
      {"pmsg-ramoops-0", false, false},
      {"dmesg-", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linux_crash::isKdumpFolderName(c.name), c.kdump) << c.name;
    EXPECT_EQ(linux_crash::isPstoreDmesgName(c.name), c.pstore) << c.name;
  }
}

TEST(LinuxCoredumps, ParsesCoredumpctlJson) {
  const auto reports = linux_crash::parseCoredumpctlJson(test::readFixture("linux/coredump/coredumpctl-json-short.json"));
  ASSERT_TRUE(reports);
  EXPECT_EQ(*reports, (std::vector<CrashReport>{
                          {"gnome-calculator", "/usr/bin/gnome-calculator", micros(1714550400000000)},
                          {"gnome-calculator", "/usr/bin/gnome-calculator", micros(1714554000000000)},
                          {"nginx", "/usr/sbin/nginx", micros(1714556000000000)},
                      }));
}

TEST(LinuxCoredumps, CoredumpctlJsonShapes) {
  struct Case {
    const char* what;
    std::string_view text;
    std::optional<std::size_t> count;
  } cases[] = {
      {"empty array", "[]", 0},
      {"no exe: unknown app", R"([{"time":1714550400000000}])", 1},
      {"time as string", R"([{"time":"1714550400000000","exe":"/x"}])", 1},
      {"no time: skipped", R"([{"exe":"/x"},{"time":null,"exe":"/y"},{"time":-5,"exe":"/z"}])", 0},
      {"not objects: skipped", R"([1,"x",[]])", 0},
      {"table text of old versions", "TIME PID UID GID SIG COREFILE EXE\n", std::nullopt},
      {"truncated", R"([{"time":1714550400000000,"exe":"/us)", std::nullopt},
      {"object instead of array", R"({"time":1})", std::nullopt},
      {"empty output", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reports = linux_crash::parseCoredumpctlJson(c.text);
    ASSERT_EQ(reports.has_value(), c.count.has_value()) << c.what;
    if (reports) {
      EXPECT_EQ(reports->size(), *c.count) << c.what;
    }
  }
  const auto unknown = linux_crash::parseCoredumpctlJson(R"([{"time":1714550400000000}])");
  EXPECT_EQ(unknown->front(), (CrashReport{"Unknown app", "", micros(1714550400000000)}));
}

TEST(LinuxCoredumps, ParsesJournalEntries) {
  const auto reports = linux_crash::parseJournalCoredumps(test::readFixture("linux/coredump/journalctl-coredump.json") +
                                                          "not json\n{\"COREDUMP_EXE\":\"/no/time\"}\n");
  EXPECT_EQ(reports, (std::vector<CrashReport>{
                         // COREDUMP_TIMESTAMP wins over the journal's own time
                         {"gnome-calculator", "/usr/bin/gnome-calculator", micros(1714550400000000)},
                         // a path that is not UTF-8 comes as bytes
                         {"app\xEF\xBF\xBD", "/opt/app\xEF\xBF\xBD", micros(1714554000500000)},
                         // no executable: the command name, no identifier
                         {"kworker", "", micros(1714556000000000)},
                         // the last entry, sent with the coredump MESSAGE_ID from a
                         // user's session, is not systemd-coredump's
                     }));
}

TEST(LinuxCrashTrust, OnlyWhatTheSystemWroteCounts) {
  using Kind = linux_crash::EntryFacts::Kind;
  constexpr std::uint32_t kRoot = 0;
  struct Case {
    const char* why;
    const char* name;
    linux_crash::EntryFacts entry;
    bool kdump, apport;
  };
  const Case cases[] = {
      {"kdump's own folder", "202404301512", {Kind::directory, kRoot, 0755, 2}, true, false},
      {"a user's folder of that name", "202404301512", {Kind::directory, 1000, 0755, 2}, false, false},
      {"a root folder others may write", "202404301512", {Kind::directory, kRoot, 0777, 2}, false, false},
      {"a link to a root folder", "202404301512", {Kind::other, kRoot, 0777, 1}, false, false},
      {"apport's report of a user's crash", "_usr_bin_gedit.1000.crash", {Kind::regularFile, 1000, 0640, 1}, false, true},
      {"apport's report of root's crash", "_usr_sbin_cupsd.0.crash", {Kind::regularFile, kRoot, 0640, 1}, false, true},
      {"a user's report charged to another user", "_usr_bin_gedit.1001.crash", {Kind::regularFile, 1000, 0640, 1}, false, false},
      {"a user's report charged to root", "_usr_sbin_sshd.0.crash", {Kind::regularFile, 1000, 0640, 1}, false, false},
      {"a user's report without an id", "sshd.crash", {Kind::regularFile, 1000, 0640, 1}, false, false},
      {"a report others may write", "_usr_bin_gedit.1000.crash", {Kind::regularFile, 1000, 0666, 1}, false, false},
      {"a report group may write", "_usr_bin_gedit.1000.crash", {Kind::regularFile, 1000, 0660, 1}, false, false},
      {"a second link to a report", "_usr_bin_gedit.1000.crash", {Kind::regularFile, 1000, 0640, 2}, false, false},
      {"a link", "_usr_bin_gedit.1000.crash", {Kind::other, 1000, 0777, 1}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linux_crash::isTrustedKdumpFolder(c.entry, kRoot), c.kdump) << c.why;
    EXPECT_EQ(linux_crash::isTrustedApportReport(c.name, c.entry, kRoot), c.apport) << c.why;
  }

  struct JournalCase {
    const char* why;
    const char* unit;
    const char* uid;
    bool trusted;
  };
  const JournalCase entries[] = {
      {"systemd-coredump's service", "systemd-coredump@3-2604-0.service", "1000", true},
      {"the kernel's helper as root", "", "0", true},
      {"a user's session", "session-2.scope", "1000", false},
      {"a user's service manager", "user@1000.service", "1000", false},
      {"a look-alike unit name", "systemd-coredump@evil.scope", "1000", false},
      {"no trusted fields", "", "", false},
  };
  for (const auto& c : entries) EXPECT_EQ(linux_crash::isTrustedCoredumpEntry(c.unit, c.uid), c.trusted) << c.why;
}

TEST(LinuxApport, ParsesReports) {
  const auto real = linux_crash::parseApportReport(
      test::readFixture("linux/ubuntu2004_apport/var/crash/_opt_count.1000.crash"), kNow);
  ASSERT_TRUE(real);
  EXPECT_EQ(*real, (CrashReport{"count", "/opt/count", kNow}));

  struct Case {
    const char* what;
    std::string_view text;
    std::optional<std::string> name, bundleID;
  } cases[] = {
      {"package without executable", "ProblemType: Crash\nPackage: vlc-nox 2.1.2-2build2\n", "vlc-nox", ""},
      {"kernel oops", "ProblemType: KernelOops\nPackage: linux-image\n", std::nullopt, std::nullopt},
      {"no problem type", "ExecutablePath: /usr/bin/x\n", std::nullopt, std::nullopt},
      {"continuation lines are values", "ProblemType: Crash\nProcEnviron:\n ExecutablePath: /fake\n", "Unknown app", ""},
      {"crlf", "ProblemType: Crash\r\nExecutablePath: /usr/bin/gedit\r\n", "gedit", "/usr/bin/gedit"},
      {"binary junk", std::string_view("\0\xFF\xFEProblemType", 14), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto report = linux_crash::parseApportReport(c.text, kNow);
    ASSERT_EQ(report.has_value(), c.name.has_value()) << c.what;
    if (!report) continue;
    EXPECT_EQ(report->name, *c.name) << c.what;
    EXPECT_EQ(report->bundleID, *c.bundleID) << c.what;
  }
}

TEST(LinuxCoredumps, QueryArguments) {
  EXPECT_EQ(linux_crash::coredumpctlArguments(kCutoff),
            (std::vector<std::string>{"--json=short", "--no-pager", "--since=@1714472430", "list",
                                      "_SYSTEMD_SLICE=system-systemd\\x2dcoredump.slice"}));
  EXPECT_EQ(linux_crash::journalCoredumpArguments(kCutoff),
            (std::vector<std::string>{"--output=json", "--output-fields=COREDUMP_EXE,COREDUMP_COMM,COREDUMP_TIMESTAMP,_SYSTEMD_UNIT,_UID",
                                      "--no-pager", "--since=@1714472430",
                                      "MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1"}));
}

class LinuxCrashSourceTest : public ::testing::Test {
 protected:
  LinuxCrashSourceTest() { paths.root = tree.path(); }

  // Copies fixture trees below the temporary root.
  void install(std::initializer_list<std::string_view> machines) {
    for (auto machine : machines) {
      std::filesystem::copy(test::fixturePath("linux/" + std::string(machine)), tree.path(),
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
  }

  test::TemporaryFolder tree;
  Paths paths;
  test::FakeToolRunner tools;
};

TEST_F(LinuxCrashSourceTest, PanicsFromKdumpAndPstore) {
  install({"debian12_kdump", "fedora39_kdump", "pstore_ramoops"});
  setModified(tree / "var/crash/202404301512", kNow - 20h);
  setModified(tree / "var/crash/127.0.0.1-2024-04-30-15:12:44", kNow - 30h);
  setModified(tree / "sys/fs/pstore/dmesg-ramoops-0", kNow - 2h);
  test::writeFile(tree / "var/crash/209901010000", "a file, not a dump folder");
  // Planted beside them: a folder anyone may write, and a link to a real one.
  std::filesystem::create_directories(tree / "var/crash/202405010000");
  std::filesystem::permissions(tree / "var/crash/202405010000", std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(tree / "var/crash/202404301512", tree / "var/crash/202405020000");

  const auto facts = makeLinuxCrashReportSource(paths, tools)->panicReports();
  EXPECT_TRUE(facts.anyFolderReadable);
  std::map<std::string, Time> got;
  for (const auto& entry : facts.entries) got[entry.name] = entry.modifiedAt;
  EXPECT_EQ(got, (std::map<std::string, Time>{{"127.0.0.1-2024-04-30-15:12:44", kNow - 30h},
                                              {"202404301512", kNow - 20h},
                                              {"dmesg-ramoops-0", kNow - 2h}}));
  // kdump first, pstore after
  ASSERT_EQ(facts.entries.size(), 3u);
  EXPECT_EQ(facts.entries.back().name, "dmesg-ramoops-0");
}

TEST_F(LinuxCrashSourceTest, PanicFoldersComeFromOnePlace) {
  install({"pstore_efi"});
  std::filesystem::create_directories(tree / "srv/dumps/202405010900");
  LinuxCrashFolders folders;
  folders.kdump = "/srv/dumps";
  const auto facts = makeLinuxCrashReportSource(paths, tools, folders)->panicReports();
  EXPECT_EQ(facts.entries.size(), 3u);
}

TEST_F(LinuxCrashSourceTest, NoFoldersNoPanics) {
  const auto facts = makeLinuxCrashReportSource(paths, tools)->panicReports();
  EXPECT_FALSE(facts.anyFolderReadable);
  EXPECT_TRUE(facts.entries.empty());
}

TEST_F(LinuxCrashSourceTest, CrashesFromCoredumpsAndApport) {
  const std::string coredumpctl = "/usr/bin/coredumpctl";
  const std::string journalctl = "/usr/bin/journalctl";
  const auto coredumpArgs = linux_crash::coredumpctlArguments(kCutoff);
  const auto journalArgs = linux_crash::journalCoredumpArguments(kCutoff);
  const std::string listed = test::readFixture("linux/coredump/coredumpctl-json-short.json");
  const std::string journal = test::readFixture("linux/coredump/journalctl-coredump.json");

  struct Case {
    const char* what;
    std::optional<ToolResult> coredumpctlResult, journalResult;  // nothing: not installed
    bool apport;
    std::optional<std::size_t> count;  // nothing: unavailable
    std::size_t calls;
  } cases[] = {
      {"coredumpctl and apport", ToolResult{true, 0, listed}, std::nullopt, true, 4, 1},
      {"coredumpctl only", ToolResult{true, 0, listed}, std::nullopt, false, 3, 1},
      // exit 1: nothing matched, or a coredumpctl without --json
      {"journal decides", ToolResult{true, 1, ""}, ToolResult{true, 0, journal}, false, 3, 2},
      {"nothing matched", ToolResult{true, 1, ""}, ToolResult{true, 0, ""}, false, 0, 2},
      {"garbage from coredumpctl", ToolResult{true, 0, "\xFF\xFE junk"}, ToolResult{true, 0, ""}, false, 0, 2},
      {"journal unreadable", ToolResult{true, 1, ""}, ToolResult{true, 1, ""}, false, std::nullopt, 2},
      {"journal unreadable, apport readable", ToolResult{true, 1, ""}, ToolResult{true, 1, ""}, true, 1, 2},
      {"no systemd-coredump", std::nullopt, ToolResult{true, 0, journal}, false, std::nullopt, 1},
      {"no systemd-coredump, apport", std::nullopt, std::nullopt, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TemporaryFolder root;
    Paths rooted;
    rooted.root = root.path();
    if (c.apport) {
      std::filesystem::copy(test::fixturePath("linux/ubuntu2004_apport"), root.path(),
                            std::filesystem::copy_options::recursive);
      setModified(root / "var/crash/_opt_count.1000.crash", kNow - 1h);
      test::writeFile(root / "var/crash/_usr_bin_old.1000.crash", "ProblemType: Crash\nExecutablePath: /usr/bin/old\n");
      setModified(root / "var/crash/_usr_bin_old.1000.crash", kNow - 25h);
      // Planted: a report anyone may write, and a link to a real one.
      test::writeFile(root / "var/crash/_usr_bin_planted.1000.crash", "ProblemType: Crash\nExecutablePath: /usr/bin/x\n", 0666);
      std::filesystem::permissions(root / "var/crash/_usr_bin_planted.1000.crash", std::filesystem::perms(0666));
      setModified(root / "var/crash/_usr_bin_planted.1000.crash", kNow - 1h);
      std::filesystem::create_symlink(root / "var/crash/_opt_count.1000.crash", root / "var/crash/_opt_link.1000.crash");
    }
    test::FakeToolRunner runner;
    if (c.coredumpctlResult) runner.add(coredumpctl, coredumpArgs, *c.coredumpctlResult);
    if (c.journalResult) runner.add(journalctl, journalArgs, *c.journalResult);

    const auto reports = makeLinuxCrashReportSource(rooted, runner)->crashReports(kCutoff);
    ASSERT_EQ(reports.has_value(), c.count.has_value());
    if (reports) {
      EXPECT_EQ(reports->size(), *c.count);
    }
    ASSERT_EQ(runner.calls().size(), c.calls);
    EXPECT_EQ(runner.calls()[0], test::FakeToolRunner::Invocation(coredumpctl, coredumpArgs));
    if (c.calls > 1) {
      EXPECT_EQ(runner.calls()[1], test::FakeToolRunner::Invocation(journalctl, journalArgs));
    }
  }
}

TEST(LinuxCrashLive, ThisMachineGivesAnHonestVerdict) {
  Paths paths;  // the real root and tools
  PosixToolRunner tools;
  auto source = makeLinuxCrashReportSource(paths, tools);
  const auto facts = source->panicReports();
  for (const auto& entry : facts.entries) EXPECT_FALSE(entry.name.empty());

  test::MemoryStateStore state;
  SystemClock clock;
  const Check panics = kernelPanicCheck(*source, state, clock);
  EXPECT_TRUE(panics.status == "ok" || panics.status == "error" || panics.status == "unknown") << panics.status;
  EXPECT_TRUE(panics.metrics.contains("count"));
  const Check crashes = appCrashesCheck(*source, clock);
  EXPECT_TRUE(crashes.status == "ok" || crashes.status == "warning" || crashes.status == "unknown") << crashes.status;
}

}  // namespace
}  // namespace vesk
