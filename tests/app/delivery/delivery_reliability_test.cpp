// Delivery that is killed at any step, meets a full disk, or passes through
// every answer of the server: no report is lost or half-written, and the
// device secret stays in the keychain.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/delivery/delivery_child.h"
#include "app/delivery/delivery_test_support.h"
#include "app/reporting/http_client.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/preferences_store.h"
#include "app/reporting/report_api_test_support.h"
#include "common/child_process.h"
#include "common/hex.h"
#include "common/report/report_json.h"
#include "support/file_keychain.h"
#include "support/gate.h"
#include "support/https_test_server.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::kDeviceSecret;
using test::reportBytes;
using test::testIdentity;

constexpr const char* kUploadPath = "/api/v1/reports";
constexpr const char* kEnrollPath = "/api/v1/enroll";
// The kill tests expect waitForExit to report a child that died from a signal as 128 plus the
// signal's number, which is 137 for SIGKILL.
constexpr int kKilledExit = 128 + SIGKILL;

// Echoes the id decoded from the uploaded body, so the answer matches the report that was sent. A
// body that does not decode gets a 400 instead.
test::HttpsResponse acknowledgement(std::string_view report) {
  const auto decoded = decodeReport(report);
  if (!decoded) return test::respond(400);
  return test::respond(200, R"({"accepted":true,"reportId":")" + decoded->reportId.upperText() + R"("})");
}

// The server side of the kill tests: which reports it accepted, with their
// exact bytes. The first upload may get another answer, and uploads may be
// held at the gate until the test opens it.
class ReportingServer {
 public:
  explicit ReportingServer(std::optional<int> firstAnswer = std::nullopt, bool holdUploads = false)
      : firstAnswer_(firstAnswer) {
    https.setHandler(kUploadPath, [this, holdUploads](const test::HttpsRequest& request) {
      // The gate comes before the lock: a held upload must not own the mutex, or accepted() would
      // block the test thread while it waits.
      if (holdUploads) gate.hold();
      std::lock_guard lock(mutex_);
      // The exchange empties firstAnswer_, so one request uses it up and later ones fall through
      // to acceptance. With 413, the first upload is refused and its body is not recorded; when
      // the same report comes again it is accepted.
      if (const auto status = std::exchange(firstAnswer_, std::nullopt)) return test::respond(*status);
      // Recorded before the answer goes out, so a report counts as accepted even when its client
      // dies without reading the reply.
      accepted_.push_back(request.body);
      return acknowledgement(request.body);
    });
  }

  // Compares whole bodies, so a truncated or re-encoded upload does not count as the report. The
  // lock is needed because the handler fills the list while the server is serving requests.
  bool accepted(const std::string& report) const {
    std::lock_guard lock(mutex_);
    return std::find(accepted_.begin(), accepted_.end(), report) != accepted_.end();
  }

  test::HttpsTestServer https;
  test::Gate gate;

 private:
  mutable std::mutex mutex_;
  std::optional<int> firstAnswer_;
  std::vector<std::string> accepted_;
};

struct ChildRun {
  // Stays -1 when the child could not be started. That is neither 0 nor 137, so the exit check in
  // the test fails.
  int exit = -1;
  std::string output;
  // The queue files whose write completed, by name.
  std::vector<std::string> saved;
};

// Everything under `root` that holds the secret as hexadecimal text (either
// case) or as its raw bytes; `skip` and what lies below it are not looked at.
std::vector<fs::path> filesHoldingSecret(const fs::path& root, std::string_view secret, const fs::path& skip = {}) {
  // The secret must be 64 lower-case hexadecimal digits, which decode to these 32 bytes; otherwise
  // the expectation below fails.
  std::array<std::uint8_t, 32> raw{};
  EXPECT_TRUE(decodeLowerHex(secret, raw));
  std::string upper(secret);
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string needles[] = {std::string(secret), upper, std::string(raw.begin(), raw.end())};

  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Paths are compared as spelled, so `skip` has to be built from the same root. The default
    // empty path matches no entry. Without disable_recursion_pending, the loop's increment would
    // still descend into the skipped folder.
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const auto contents = test::readFile(it->path());
    for (const auto& needle : needles) {
      // A file that holds the secret in several forms is listed once for each form. The callers
      // compare the result with an empty list, so duplicates merely add detail to a failure.
      if (contents.find(needle) != std::string::npos) found.push_back(it->path());
    }
  }
  return found;
}

// The first 12 characters are enough for a match, so a secret that was shortened before being
// printed is caught too.
bool mentionsSecret(std::string_view text, std::string_view secret) {
  return text.find(secret) != std::string_view::npos || text.find(secret.substr(0, 12)) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// A delivery process killed at one step, then run again as after a restart.

struct KillPoint {
  const char* why;
  // Handed to the child as an argument. With "none" and occurrence 0 the child does not stop
  // itself: it either runs to its end or is killed from the test.
  const char* step;
  int occurrence;
  // The answer to the first upload; the rest are accepted.
  std::optional<int> firstAnswer = std::nullopt;
  // The test kills the process while the server holds the first upload.
  bool killMidUpload = false;
};

// GoogleTest finds this overload by its name and prints the reason in place of a dump of the
// struct's bytes.
void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.why; }

class KilledDeliveryTest : public testing::TestWithParam<KillPoint> {
 protected:
  // The initialisers depend on the order in which the members are declared: `folders` reads
  // `home`, and `identity` takes its URL from `server`, so both of those must be declared first.
  KilledDeliveryTest()
      : server(GetParam().firstAnswer, GetParam().killMidUpload),
        folders(test::childFolders(home.path())),
        identity{server.https.url(""), testIdentity().deviceId, kDeviceSecret, 1800} {
    // The identity goes into a keychain kept on disk below `home`, because the delivery runs in
    // another process and can't see this one's memory.
    test::FileKeychain keychain(test::childKeychainFolder(home.path()));
    EXPECT_TRUE(storeIdentity(keychain, identity));
    // The reports are collected 60, 120 and 180 seconds after deliveryNow(), so their times and
    // ids both rise in the order they are handed over. The handed copies live outside `home`,
    // where they can't be mistaken for queue files.
    for (unsigned i = 1; i <= 3; ++i) {
      reports.push_back(reportBytes(i, 60 * i));
      reportFiles.push_back((handed.path() / (std::to_string(i) + ".json")).string());
      test::writeFile(reportFiles.back(), reports.back());
    }
  }

  // Starts the child on the shared home and returns after it has ended. The arguments are the
  // home, the server's CA file, the step, its occurrence and then the report files. With no files,
  // the child has just what earlier runs left in the queue.
  ChildRun runChild(const std::string& step, int occurrence, const std::vector<std::string>& files,
                    bool killMidUpload = false) {
    std::vector<std::string> arguments{home.path().string(), server.https.caFile().string(), step,
                                       std::to_string(occurrence)};
    arguments.insert(arguments.end(), files.begin(), files.end());
    ChildOptions options;
    options.mergeStandardError = true;  // a sanitizer's report shows in the failure
    auto child = startChild(VESK_DELIVERY_CHILD, arguments, options);
    EXPECT_TRUE(child);
    if (!child) return {};
    if (killMidUpload) {
      // Waits until an upload has reached the handler, so the kill lands while the client is still
      // without an answer. Killing earlier could end the child before it had sent anything.
      EXPECT_TRUE(server.gate.waitForArrivals());
      ::kill(child->pid, SIGKILL);
    }
    ChildRun run;
    // The output is drained before waiting for the exit: a child that filled the pipe would block
    // on writing and never end.
    run.output = readToEnd(child->output.get());
    run.exit = waitForExit(child->pid);
    // Held uploads go on once their client is gone: the server has the
    // report, the client never heard of it.
    server.gate.open();
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      // The prefix is six characters long, so "saved a.json" yields "a.json". Other lines, such as
      // error output merged into the same stream, are ignored here but stay in run.output.
      if (line.starts_with("saved ")) run.saved.push_back(line.substr(6));
    }
    return run;
  }

  fs::path queueFolder() const { return folders.pendingReportsFolder() / identity.deviceId.upperText(); }
  fs::path queuedFile(const std::string& report) const {
    return queueFolder() / test::TestDelivery::queuedNameOf(report);
  }
  // Goes by what the child itself printed. A report whose "saved" line never appeared carries no
  // promise, and the test passes over it.
  bool savedByRun(const ChildRun& run, const std::string& report) const {
    const auto name = test::TestDelivery::queuedNameOf(report);
    return std::find(run.saved.begin(), run.saved.end(), name) != run.saved.end();
  }
  bool queuedWhole(const std::string& report) const {
    const auto file = queuedFile(report);
    return fs::exists(file) && test::readFile(file) == report && decodeReport(test::readFile(file));
  }
  // A refused report must stay beside its marker, complete, and the marker must carry the exact
  // text for status 413. A report without its marker is still pending, so it does not count here.
  bool setAsideByServer(const std::string& report) const {
    const auto marker = ReportQueue::rejectedMarker(queuedFile(report));
    return queuedWhole(report) && fs::exists(marker) && test::readFile(marker) == serverRejectionText(413);
  }
  // Hidden names are included, so leftover temporary files show up in the final comparison. The
  // folder may not exist yet if the child died early, which gives an empty list. Sorting is needed
  // because directory order is unspecified.
  std::vector<std::string> queueEntries() const {
    std::vector<std::string> names;
    if (!fs::exists(queueFolder())) return names;
    for (const auto& entry : fs::directory_iterator(queueFolder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every visible report file is one of the handed reports, whole; every
  // marker holds its whole text.
  void expectNothingHalfWritten() const {
    for (const auto& name : queueEntries()) {
      // Hidden files are passed over because a killed write may leave a partial temporary behind.
      // The check after the restart is the one that demands they are gone.
      if (name.starts_with(".")) continue;
      const auto file = queueFolder() / name;
      if (name.ends_with(".rejected")) {
        // 413 is the one refusal that the kill points use, so every marker found must hold that
        // text.
        EXPECT_EQ(test::readFile(file), serverRejectionText(413)) << name;
        continue;
      }
      const auto bytes = test::readFile(file);
      EXPECT_TRUE(decodeReport(bytes)) << name;
      EXPECT_NE(std::find(reports.begin(), reports.end(), bytes), reports.end()) << name;
    }
  }

  test::TemporaryFolder home;
  test::TemporaryFolder handed;
  ReportingServer server;
  UserFolders folders;
  Identity identity;
  std::vector<std::string> reports;
  std::vector<std::string> reportFiles;
};

TEST_P(KilledDeliveryTest, NoReportIsLostOrHalfWrittenAndTheNextRunSendsTheRest) {
  const auto& point = GetParam();
  SCOPED_TRACE(point.why);

  const auto killed = runChild(point.step, point.occurrence, reportFiles, point.killMidUpload);
  // Also proves that the kill point was reached: a child that never came to the step would end
  // with another status.
  ASSERT_EQ(killed.exit, kKilledExit) << killed.output;
  expectNothingHalfWritten();
  for (const auto& report : reports) {
    if (!savedByRun(killed, report)) continue;
    // Either place will do, and both at once is allowed: a child killed after the server accepted
    // a report but before deleting the file leaves it in both.
    EXPECT_TRUE(queuedWhole(report) || server.accepted(report)) << report;
  }

  // The restarted child gets no report files, so whatever it sends comes from the queue. Where
  // uploads were held, it passes through the same gate, which the first run must have opened by
  // now; runChild reads a child to its end before opening the gate itself.
  const auto restarted = runChild("none", 0, {});
  ASSERT_EQ(restarted.exit, 0) << restarted.output;
  expectNothingHalfWritten();
  std::vector<std::string> setAside;
  for (const auto& report : reports) {
    if (!savedByRun(killed, report)) continue;
    // A 413 leads here if the marker was in place before the kill. If the marker was still a
    // temporary file, the report stayed pending, and because the 413 has been used up the
    // restarted run must get it accepted.
    if (point.firstAnswer == 413 && setAsideByServer(report)) {
      const auto name = test::TestDelivery::queuedNameOf(report);
      setAside.insert(setAside.end(), {name, name + ".rejected"});
      continue;
    }
    EXPECT_TRUE(server.accepted(report)) << report;
  }
  // Only what was set aside is left: no report, no temporary file.
  std::sort(setAside.begin(), setAside.end());
  // For kill points without a completed marker the expected list is empty, so the queue folder
  // must be empty or absent.
  EXPECT_EQ(queueEntries(), setAside);

  EXPECT_FALSE(mentionsSecret(killed.output + restarted.output, kDeviceSecret));
  // The keychain folder is left out because the file keychain is where the secret is meant to be.
  EXPECT_EQ(filesHoldingSecret(home.path(), kDeviceSecret, test::childKeychainFolder(home.path())),
            std::vector<fs::path>{});
}

// Writes are counted over the reports and markers of one process; uploads
// over its requests. Three reports are handed over, one run each.
const KillPoint kKillPoints[] = {
    {"killed as the first report's file is begun: it was never saved", "write-start", 1},
    {"half the first report is in the temporary file: the report file does not exist yet", "write-half", 1},
    {"the first report's temporary file is whole but never renamed: the next run removes it",
     "write-before-rename", 1},
    {"the first report is queued but never read for upload", "write-after-rename", 1},
    {"the second report's temporary file is whole but never renamed, the first was sent", "write-before-rename", 2},
    {"the third report is saved, the first two were sent", "write-after-rename", 3},
    {"the first report is read from the queue but not sent", "before-send", 1},
    {"the server accepted the first report, its file is not yet deleted: it is sent again", "after-accepted", 1},
    {"the server accepted the last report, its file is not yet deleted", "after-accepted", 3},
    {"the server holds the first upload when the process dies; it accepts it afterwards", "none", 0, std::nullopt,
     true},
    {"the server refused the first report, its marker's temporary file is whole but never renamed: the report "
     "stays pending and goes out next time",
     "write-before-rename", 2, 413},
    {"the server refused the first report, its marker is half written", "write-half", 2, 413},
    {"the server refused the first report and its marker is in place: it stays set aside", "write-after-rename", 2,
     413},
};

INSTANTIATE_TEST_SUITE_P(KillPoints, KilledDeliveryTest, testing::ValuesIn(kKillPoints));

// The cases pin down the name pattern: a leading dot, a non-empty file name, another dot, exactly
// 16 lower-case hexadecimal digits, then ".tmp".
TEST(StaleTemporariesTest, OnlyTheTemporaryFilesOfUnfinishedWritesAreRemoved) {
  struct Entry {
    const char* name;
    bool removed;
    const char* why;
  };
  const Entry entries[] = {
      {".2024-05-01T10:20:30Z-A.json.0123456789abcdef.tmp", true, "a report's temporary file"},
      {".2024-05-01T10:20:30Z-A.json.rejected.fedcba9876543210.tmp", true, "a marker's temporary file"},
      {".a.json.0123456789ABCDEF.tmp", false, "upper-case digits are not a name the writer gives"},
      {".a.json.0123456789abcde.tmp", false, "one digit short"},
      {"a.json.0123456789abcdef.tmp", false, "not hidden"},
      {".a.json.0123456789abcdef", false, "no .tmp"},
      {"..0123456789abcdef.tmp", false, "no file name before the suffix"},
      {".hidden", false, "someone else's hidden file"},
      {"2024-05-01T10:20:30Z-A.json", false, "a queued report"},
  };
  test::TemporaryFolder home;
  const ReportQueue queue(home / "pending-reports");
  const auto folder = queue.queueFolder(testIdentity());
  ASSERT_TRUE(queue.createQueueFolder(folder));
  // Every entry gets the same contents, so the name alone can decide which ones go.
  for (const auto& entry : entries) test::writeFile(folder / entry.name, "bytes");

  queue.removeStaleTemporaries(folder);
  for (const auto& entry : entries) {
    EXPECT_EQ(fs::exists(folder / entry.name), !entry.removed) << entry.why;
  }
}

// ---------------------------------------------------------------------------
// A real full disk: a tiny tmpfs in a private mount namespace.

// What a forked check found: nothing when all held, else why not.
struct ForkedResult {
  // When set, `failure` holds the reason for skipping, not a failed check.
  bool skipped = false;
  std::string failure;
};

// Runs `check` in a forked child in its own mount namespace, with a tmpfs of
// 64 KiB mounted on `mountPoint`. The child answers through a pipe: "" for
// success, "skip: ..." when mounting is not permitted, else what failed.
template <typename Check>
ForkedResult inFullDiskNamespace(const fs::path& mountPoint, Check check) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {false, "no pipe"};
  // The child works on a copy of this process's memory. Whatever the check changes in objects is
  // lost to the parent; the text sent through the pipe and the exit status are all that come back.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string answer;
    // The mounts are made private before the tmpfs is mounted; with shared propagation it would
    // also appear in the parent's namespace. The mount goes away with the namespace when the child
    // ends.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      answer = std::string("skip: cannot mount a private tmpfs here (") + std::strerror(errno) + ")";
    } else {
      // The check reports by returning text because a GoogleTest expectation that failed in the
      // child would not be recorded in the parent.
      answer = check();
    }
    // A short write turns into exit status 1. The child then leaves through _exit, so it neither
    // carries on with the rest of the test nor flushes output buffers and runs exit handlers
    // inherited from the parent.
    const auto written = ::write(pipeFds[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  // End of file arrives because the parent has closed its own copy of the write end. If that
  // stayed open, this read would never finish.
  const auto answer = readToEnd(pipeFds[0]);
  ::close(pipeFds[0]);
  const auto status = waitForExit(child);
  if (status != 0) return {false, "the forked check ended with " + std::to_string(status) + ": " + answer};
  if (answer.starts_with("skip: ")) return {true, answer.substr(6)};
  return {false, answer};
}

// Writes until the file system has no room left.
bool fillUp(const fs::path& file) {
  const std::string block(4096, 'x');
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  // Each block is flushed at once, so a full disk shows up in the loop and not later, when fclose
  // empties the buffer. On the 64 KiB tmpfs at most 16 blocks of 4096 bytes fit.
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
  }
  // Read before fclose, which may change errno. Any error other than a full disk makes the
  // function return false.
  const bool full = errno == ENOSPC;
  std::fclose(out);
  return full;
}

TEST(FullDiskTest, ANewReportThatDoesNotFitLeavesTheQueueUnchanged) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  const auto& queue = delivery.engine.queue();
  // The mount point has to exist before the fork. The queue folder is created inside the check,
  // since mounting hides whatever the directory held before.
  fs::create_directories(delivery.folders.applicationSupport);
  const auto earlier = reportBytes(1);
  const auto result = inFullDiskNamespace(delivery.folders.applicationSupport, [&]() -> std::string {
    if (!queue.createQueueFolder(delivery.queueFolder()) || !queue.enqueue(earlier, delivery.queueFolder())) {
      return "could not queue the earlier report";
    }
    if (!fillUp(delivery.folders.applicationSupport / "filler")) return "the disk did not fill up";
    const auto status = delivery.deliver(reportBytes(2, 60));
    if (status.message != "Could not save the web report queue") return "status: " + status.message;
    // queuedNames() lists hidden files as well, so a temporary file left by the failed write would
    // also fail this comparison.
    if (delivery.queuedNames() != std::vector<std::string>{test::TestDelivery::queuedNameOf(earlier)}) {
      return "the queue changed";
    }
    if (test::readFile(delivery.queueFolder() / test::TestDelivery::queuedNameOf(earlier)) != earlier) {
      return "the earlier report changed";
    }
    // Has to be checked in here: the requests are recorded in the child's copy of the fake server,
    // and the parent's copy would show zero in any case.
    if (delivery.server.requests() != 0) return "something was sent";
    return "";
  });
  if (result.skipped) GTEST_SKIP() << result.failure;
  EXPECT_EQ(result.failure, "");
}

// ---------------------------------------------------------------------------
// The device secret through every answer of the server.

constexpr const char* kEnrolledSecret = "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e7bbbb";

TEST(DeviceSecretTest, AppearsInNoStatusAndNoFileOutsideTheKeychain) {
  test::HttpsTestServer https;
  std::mutex mutex;
  // Shared between the test and the upload handler, so both take the mutex to reach it.
  int answer = 200;
  https.setHandler(kUploadPath, [&](const test::HttpsRequest& request) {
    std::lock_guard lock(mutex);
    return answer == 200 ? acknowledgement(request.body) : test::respond(answer);
  });
  // Differs from the stored identity, whose id ends in D001, so the check at the end can tell the
  // two apart.
  const auto enrolledId = test::uuidNumber(0xD002);
  https.setRoute(kEnrollPath, test::respond(201, R"({"deviceId":")" + enrolledId.upperText() +
                                                      R"(","deviceSecret":")" + kEnrolledSecret +
                                                      R"(","reportIntervalSeconds":1800})"));

  test::TemporaryFolder home;
  const auto folders = test::childFolders(home.path());
  test::TestReporting reporting(https);
  reporting.clock.set(test::deliveryNow());
  // The keychain is in memory, so no file below `home` has a reason to hold a secret and the
  // search at the end needs no folder to skip. Preferences and queue do write real files there.
  test::MemoryKeychain keychain;
  FilePreferencesStore preferences(folders.preferencesFile());
  NetworkReportServer server(reporting.environment);
  test::FakeComputerNames computerNames;
  DeliveryEngine engine(DeliveryDeps{.keychain = keychain,
                                     .preferences = preferences,
                                     .folders = folders,
                                     .server = server,
                                     .clock = reporting.clock,
                                     .random = reporting.random,
                                     .computerNames = computerNames});
  ASSERT_TRUE(storeIdentity(keychain, Identity{https.url(""), testIdentity().deviceId, kDeviceSecret, 1800}));

  struct Run {
    const char* why;
    int answer;
    bool deployToken;
    const char* message;
  };
  // The order matters because all runs share one engine, keychain and home: the 401 pauses
  // reporting, and the deployed token in the last run is what gets it going again.
  const Run runs[] = {
      {"accepted", 200, false, "Report sent to the web"},
      {"refused and set aside", 413, false, "Some reports were rejected and retained locally"},
      {"a server error backs off", 503, false, "Reports queued for retry"},
      {"the device is rejected", 401, false, "Web reporting paused. Set up this Mac again to continue."},
      {"a deployed token buys a new identity, whose first report is accepted", 200, true, "Report sent to the web"},
  };
  std::string messages;
  unsigned id = 1;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.why);
    {
      std::lock_guard lock(mutex);
      answer = run.answer;
    }
    if (run.deployToken) {
      test::writeFile(folders.enrollmentFile(),
                      R"({"serverUrl":")" + https.url("") + R"(","enrollmentToken":")" + std::string(64, 'a') + R"("})",
                      0600);
    }
    const auto status = engine.deliver(reportBytes(id, 60 * id), {});
    EXPECT_EQ(status.message, run.message);
    messages += status.message + "\n";
    ++id;
    // Past any back-off, so that every run reaches the server.
    reporting.clock.advance(std::chrono::hours(2));
  }
  // Shows that the last run really enrolled and replaced the stored identity, so the searches
  // below cover a secret that was in use.
  EXPECT_EQ(loadIdentity(keychain)->value().deviceId, enrolledId);

  // The two secrets differ in their last four digits alone. The file search looks for the full
  // value and so has to run for each of them.
  for (const auto* secret : {kDeviceSecret, kEnrolledSecret}) {
    EXPECT_FALSE(mentionsSecret(messages, secret)) << messages;
    EXPECT_EQ(filesHoldingSecret(home.path(), secret), std::vector<fs::path>{}) << secret;
  }
}

// ---------------------------------------------------------------------------
// Queue entries that are not files at all.

TEST(UnreadableQueueEntryTest, IsSetAsideWithItsMarkerAndNeverHoldsUpTheRest) {
  struct Case {
    const char* why;
    // A plain function pointer is enough because the lambdas capture nothing. They return void,
    // which ASSERT_EQ requires.
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"a folder where the report file was", [](const fs::path& file) { fs::create_directory(file); }},
      {"a FIFO where the report file was", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    delivery.storeTestIdentity(testIdentity());
    ASSERT_TRUE(delivery.engine.queue().createQueueFolder(delivery.queueFolder()));
    // The bad entry is named after a report collected 60 seconds before the good one, so it comes
    // first in name order and would be in the way. Opening a FIFO for reading normally blocks
    // until a writer appears, so a simple read of it could hang the delivery.
    const auto entry = delivery.queueFolder() / test::TestDelivery::queuedNameOf(reportBytes(1));
    c.make(entry);
    const auto report = reportBytes(2, 60);

    EXPECT_EQ(delivery.deliver(report).message, "Some reports were rejected and retained locally");
    // A second run with no new report must give the same status while the marker remains, and the
    // upload list below shows that the good report was sent once over both runs.
    EXPECT_EQ(delivery.deliver().message, "Some reports were rejected and retained locally");
    EXPECT_EQ(delivery.server.uploadedReports, std::vector<std::string>{report});
    // The marker carries the text for a locally invalid report, not a server rejection: the entry
    // was never uploaded.
    EXPECT_EQ(test::readFile(ReportQueue::rejectedMarker(entry)), kInvalidLocalReport);
  }
}

}  // namespace
}  // namespace vesk
