/*
 * Runs the whole agent inside the test process, from its arguments to the printed report, over
 * macOS sources with a fixed inventory and fixed names. The fixture builds the parts anew for each
 * test, run() passes them to runAgent and captures the status and both streams, and nameIn()
 * decodes the output to find the computer name. The tests cover the report's content, the argument
 * rules, the choice and length of the name, and how the report file is stored or fails to be. Runs
 * within one test share the fixture, so changed names and files left behind affect later runs.
 */
#include "agent/agent_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "agent/check_sources.h"
#include "common/report/report_json.h"
#include "support/memory_state_store.h"
#include "support/fake_clock.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

class FakeInventory final : public InventorySource {
 public:
  OsVersionFacts osVersion() override { return {"macOS", "14.5.0", "23F79"}; }
  HardwareFacts hardware() override { return {}; }
  // One hour before the second at which the fixture's clock stands.
  std::optional<std::int64_t> bootTimeSeconds() override { return 1714558830 - 3600; }
  ConsoleFacts consoleUser() override { return {501, "alice"}; }
};

// The two names are public members, so a test can change or clear them between runs without
// building the sources again.
class FakeNames final : public ComputerNameSource {
 public:
  std::optional<std::string> visible = "Office Mac";
  std::optional<std::string> host = "office-mac.local";
  std::optional<std::string> userVisibleName() override { return visible; }
  std::optional<std::string> hostName() override { return host; }
};

// The macOS sources over a tool runner that starts nothing and an empty
// root, with the inventory and the names faked.
CheckSources fakeSources(const Paths& paths, ToolRunner& tools) {
  CheckSources sources = makeMacosCheckSources(paths, tools);
  // Replaced after the macOS sources are built, so only these two are faked and the other checks
  // still run their macOS code.
  sources.inventory = std::make_unique<FakeInventory>();
  sources.computerNames = std::make_unique<FakeNames>();
  return sources;
}

class AgentRunTest : public ::testing::Test {
 protected:
  struct Outcome {
    int status;
    std::string out, err;
  };

  // Clock, random source, tools and state belong to the fixture, so what one run leaves in them is
  // there for the next run of the same test. Only the dependency record and the two streams are
  // new each time.
  Outcome run(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    AgentDeps deps{.paths = paths(),
                   .clock = clock,
                   .random = random,
                   .tools = tools,
                   .state = state,
                   .sources = sources,
                   .architecture = "arm64"};
    const int status = runAgent(arguments, deps, out, err);
    return {status, out.str(), err.str()};
  }

  Paths paths() const {
    Paths paths;
    // Nothing in the fixture creates this folder, so files and tools looked up below it are
    // missing, whatever the host machine has.
    paths.root = folder / "root";
    paths.toolRoot = folder / "root";
    paths.home = folder / "home";
    paths.user.applicationSupport = folder / "home" / "Library" / "Application Support";
    paths.user.agentState = folder / "home" / "state";
    return paths;
  }

  // Drops the final line feed before decoding. A report that cannot be decoded fails the test
  // here, and the returned marker then also differs from the expected name.
  std::string nameIn(const Outcome& outcome) {
    const auto report = decodeReport(std::string_view(outcome.out).substr(0, outcome.out.size() - 1));
    EXPECT_TRUE(report) << outcome.out;
    return report && report->computerName ? *report->computerName : "<none>";
  }

  TemporaryFolder folder;
  // The extra 250 milliseconds show whether the report's time is cut to whole seconds.
  test::FakeClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1714558830}} +
                        std::chrono::milliseconds{250}};
  test::CountingRandom random;
  test::FakeToolRunner tools;
  test::MemoryStateStore state;
  // The initializer uses folder, through paths(), and tools, so both must be declared above it.
  // The reference below points into an object that sources owns and dangles if computerNames is
  // replaced.
  CheckSources sources = fakeSources(paths(), tools);
  FakeNames& names = static_cast<FakeNames&>(*sources.computerNames);
};

TEST_F(AgentRunTest, PrintsOneDecodableReportWithFifteenChecksInOrder) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  ASSERT_GE(outcome.out.size(), 2u);
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - 2), "}\n");

  const auto report = decodeReport(std::string_view(outcome.out).substr(0, outcome.out.size() - 1));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->schemaVersion, 1);
  // The random source counts 00 to 0F. The UUID's version bits turn byte 06 into 46, and its
  // variant bits turn 08 into 88.
  EXPECT_EQ(report->reportId.upperText(), "00010203-0405-4607-8809-0A0B0C0D0E0F");
  EXPECT_EQ(report->collectedAt, std::chrono::system_clock::time_point{std::chrono::seconds{1714558830}});
  EXPECT_EQ(report->computerName, "Office Mac");
  // The order is part of what is tested, and the indexes 0, 1 and 12 used below depend on it.
  const std::vector<std::string> expectedIds = {
      "os.version",       "hardware.inventory",     "system.uptime",        "storage.capacity",
      "storage.smart_status", "storage.io_errors",  "system.memory_pressure", "applications.crashes",
      "security.xprotect", "battery.health",        "security.filevault",   "network.addresses",
      "user.console",     "system.kernel_panic",    "daylite.version"};
  std::vector<std::string> ids;
  for (const auto& check : report->checks) ids.push_back(check.id);
  EXPECT_EQ(ids, expectedIds);
  EXPECT_EQ(report->checks[0].summary, "macOS 14.5.0");
  // The architecture comes from the agent's dependencies.
  EXPECT_EQ(report->checks[1].metrics.at("architecture"), "arm64");
  EXPECT_EQ(report->checks[12].summary, "Interactive user: alice");

  // Without --write-local no file is touched.
  EXPECT_FALSE(std::filesystem::exists(paths().user.applicationSupport));
  // The checks' state is stored once per run, whatever the checks wrote.
  EXPECT_GT(state.writes, 1);
  EXPECT_EQ(state.saves, 1);
}

TEST_F(AgentRunTest, ArgumentTable) {
  struct Case {
    std::vector<std::string> arguments;
    const char* name;
    bool writesFile;
  } cases[] = {
      {{}, "Office Mac", false},
      {{"--computer-name", "Reception"}, "Reception", false},
      {{"--computer-name"}, "Office Mac", false},            // last argument: system name
      {{"--computer-name", ""}, "Office Mac", false},        // empty: system name
      {{"--computer-name", "", "--computer-name", "B"}, "Office Mac", false},  // only the first counts
      {{"--computer-name", "A", "--computer-name", "B"}, "A", false},
      {{"--computer-name", " padded "}, " padded ", false},  // unchanged, no trimming
      {{"--computer-name", "--write-local"}, "--write-local", true},  // consumed name still counts
      {{"--verbose", "--help", "-x"}, "Office Mac", false},  // unknown arguments ignored
      {{"--write-local", "--computer-name", "Lab"}, "Lab", true},
      {{"--WRITE-LOCAL"}, "Office Mac", false},              // case-sensitive
  };
  for (const auto& c : cases) {
    // Clears what an earlier row stored; otherwise its file would still be found in a row that
    // must write none.
    std::filesystem::remove_all(paths().user.applicationSupport);
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(nameIn(outcome), c.name) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(std::filesystem::exists(paths().reportFile()), c.writesFile)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST_F(AgentRunTest, SystemNameFallsBackToHostNameAndIsCut) {
  names.visible = std::nullopt;
  EXPECT_EQ(nameIn(run({})), "office-mac.local");

  // 149 letters then an emoji: its two UTF-16 halves are units 150 and 151.
  names.visible = std::string(149, 'a') + "\xF0\x9F\x98\x80" + "tail";
  // The limit is 150 UTF-16 units. The letters fill 149 and half the emoji would be the last, but
  // half a pair has no UTF-8 form, so U+FFFD takes its place and the tail is dropped.
  EXPECT_EQ(nameIn(run({})), std::string(149, 'a') + "\xEF\xBF\xBD");
  // Invalid bytes in an argument never break the document.
  EXPECT_EQ(nameIn(run({"--computer-name", "Mac\xff"})), "Mac\xEF\xBF\xBD");
  // A name given as an argument is held to the same limit as the system's name: 200 letters become
  // 150.
  EXPECT_EQ(nameIn(run({"--computer-name", std::string(200, 'x')})), std::string(150, 'x'));
}

TEST_F(AgentRunTest, WriteLocalStoresTheSameBytesInPrivateNewFolders) {
  const Outcome outcome = run({"--write-local"});
  ASSERT_EQ(outcome.status, 0);
  const std::string stored = readFile(paths().reportFile());
  EXPECT_EQ(stored + "\n", outcome.out);

  // Every folder created on the way is 0700.
  for (const auto& created : {paths().reportFolder(), paths().user.applicationSupport,
                              paths().user.applicationSupport.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0) << created;
    // The mask removes the file type but keeps the set-user-ID, set-group-ID and sticky bits, so
    // none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << created;
  }
  // No temporary file is left beside the report.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(paths().reportFolder()), {}), 1);
}

TEST_F(AgentRunTest, ExistingFolderKeepsItsPermissionsAndFileIsReplaced) {
  // The folder exists before the run, and the chmod below gives it exactly 0755 whatever the
  // umask, so a run that forced 0700 on it would be noticed.
  std::filesystem::create_directories(paths().reportFolder());
  ::chmod(paths().reportFolder().c_str(), 0755);
  writeFile(paths().reportFile(), "previous report, much longer than nothing at all ...");

  ASSERT_EQ(run({"--write-local"}).status, 0);
  struct stat info {};
  ASSERT_EQ(::stat(paths().reportFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // The previous text is not a report, so decoding succeeds only once the new one has taken its
  // place.
  EXPECT_TRUE(decodeReport(readFile(paths().reportFile())));
}

TEST_F(AgentRunTest, UnwritableReportFolderFailsWithoutOutputAndKeepsPreviousReport) {
  // A file where the application-support folder should be: creation fails.
  writeFile(paths().user.applicationSupport, "not a folder");
  Outcome outcome = run({"--write-local"});
  EXPECT_NE(outcome.status, 0);
  // Nothing may be printed when storing fails, so the agent has to store the report before it
  // writes to its output.
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("report folder"), std::string::npos) << outcome.err;
  // Removes the obstacle, so that the second run gets past creating the folder and fails at the
  // file instead.
  std::filesystem::remove(paths().user.applicationSupport);

  // The report file's place taken by a folder: the write fails and the
  // folder's content stays as it was.
  std::filesystem::create_directories(paths().reportFile() / "kept");
  outcome = run({"--write-local"});
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("report file"), std::string::npos) << outcome.err;
  EXPECT_TRUE(std::filesystem::is_directory(paths().reportFile() / "kept"));
  // The one entry is the blocking folder itself, so the failed write left no temporary file beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(paths().reportFolder()), {}), 1);
}

}  // namespace
}  // namespace vesk
