// The headless program end to end: the real agent, the real delivery over
// HTTPS to the test server on 127.0.0.1, and the device identity in
// identity.json, as on a server without a Secret Service.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"
#include "common/product_paths.h"
#include "common/report/report_json.h"
#include "support/https_test_server.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "support/upload_signature.h"

// POSIX leaves the declaration of this to the program that uses it.
extern char** environ;

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::HttpsRequest;
using test::HttpsResponse;

constexpr const char* kToken = "3c59dc048e8850243be8079a5c74d079c4ca4238a0b923820dcc509a6f75849b";
// Issued in upper case while uploads are checked for the lower-case form, so a run passes only if
// the program converts it.
constexpr const char* kDeviceId = "6F1ED002-AB5B-4B7A-8B8B-0E5F1C0F1D2E";
// As the upload names it.
constexpr const char* kDeviceIdHeader = "6f1ed002-ab5b-4b7a-8b8b-0e5f1c0f1d2e";
constexpr const char* kSecret = "8f1f484e7e5228380e0c00f3448a46ca70bed63106b3f8dad5e845f4fa19d248";
constexpr const char* kPaused = "VeskMonitoring: Web reporting paused. Set up this Mac again to continue.\n";
// Only keeps a broken run from hanging the suite; says nothing about speed.
constexpr auto kHangGuard = std::chrono::minutes(3);

HttpsResponse respond(int status, std::string body = {}) {
  return {status, {}, std::move(body), HttpsResponse::Framing::contentLength, std::nullopt};
}

// The reporting server: it spends the token for one identity and takes
// uploads that identity signed, answering `uploadStatus` instead when set.
struct ReportingServer {
  // The handlers and the test's own calls share interval, uploadStatus and verifiedUploads, so
  // each access to them takes the mutex.
  ReportingServer() {
    https.setHandler("/api/v1/enroll", [this](const HttpsRequest& request) {
      if (request.body.find(kToken) == std::string::npos) return respond(401);
      std::lock_guard lock(mutex);
      // The interval goes in without quotes, as a bare JSON number, so a test can issue any digits
      // it likes, even more than 64 bits hold.
      return respond(201, std::string(R"({"deviceId":")") + kDeviceId + R"(","deviceSecret":")" + kSecret +
                              R"(","reportIntervalSeconds":)" + interval + "}");
    });
    https.setHandler("/api/v1/reports", [this](const HttpsRequest& request) {
      std::lock_guard lock(mutex);
      // Comes before the signature check, so a correctly signed upload is refused too and
      // verifiedUploads stays as it was.
      if (uploadStatus) return respond(*uploadStatus);
      if (request.header("X-VESK-Device-ID") != kDeviceIdHeader ||
          request.header("X-VESK-Signature") != test::serverSignature(request, kSecret)) {
        return respond(401);
      }
      // An upload counts as verified only after both its signature and its report hold up; a
      // signed body that is no report gets 400 instead of 401.
      const auto report = decodeReport(request.body);
      if (!report) return respond(400);
      ++verifiedUploads;
      return respond(200, R"({"accepted":true,"reportId":")" + report->reportId.upperText() + "\"}");
    });
  }

  // Lists refused requests too, so its size can exceed verified(): after one accepted and one
  // refused upload it gives 2 against 1.
  std::vector<HttpsRequest> requestsTo(std::string_view path) const {
    std::vector<HttpsRequest> found;
    for (auto& request : https.requests()) {
      if (request.target == path) found.push_back(std::move(request));
    }
    return found;
  }
  void answerUploads(int status) {
    std::lock_guard lock(mutex);
    uploadStatus = status;
  }
  void issueInterval(std::string text) {
    std::lock_guard lock(mutex);
    interval = std::move(text);
  }
  int verified() {
    std::lock_guard lock(mutex);
    return verifiedUploads;
  }

  test::HttpsTestServer https;
  std::mutex mutex;
  std::optional<int> uploadStatus;
  std::string interval = "3600";
  int verifiedUploads = 0;
};

struct Run {
  // Stays -1 when the child could not be started, which matches no exit status the tests expect.
  std::int32_t exit = -1;
  std::string output;
};

// A home of its own for the program, with no session bus to find.
class HeadlessHome {
 public:
  HeadlessHome() {
    // These overrides last until the constructor ends. They must be in place before
    // currentUserFolders() so that the test looks in the same folders the program will use.
    test::ScopedEnvironment home("HOME", (folder_ / "home").string());
    test::ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnvironment state("XDG_STATE_HOME", std::nullopt);
    folders_ = currentUserFolders();
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text = *entry;
      // The whole XDG_ group goes, not just the three above: XDG_RUNTIME_DIR, for one, could lead
      // the program to the real session bus.
      if (text.starts_with("HOME=") || text.starts_with("XDG_") || text.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
        continue;
      }
      environment_.emplace_back(text);
    }
    environment_.push_back("HOME=" + (folder_ / "home").string());
    // Names a socket that does not exist, so no bus can be reached and the identity goes to the
    // file instead.
    environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-bus").string());
  }

  const UserFolders& folders() const { return folders_; }

  void deployToken(const std::string& serverUrl) const {
    test::writeFile(folders_.enrollmentFile(),
                    R"({"serverUrl":")" + serverUrl + R"(","enrollmentToken":")" + kToken + R"("})", 0600);
  }

  // An agent that hands over `report` as its report file and succeeds.
  fs::path agentHandingOver(std::string_view report) const {
    // The report goes through a file and cp, so bytes that are awkward in a shell script, such as
    // invalid UTF-8, arrive unchanged.
    test::writeFile(folder_ / "handed-report", report);
    return script("agent-handing-over", "mkdir -p " + quoted(folders_.dataFolder()) + " && cp " +
                                            quoted(folder_ / "handed-report") + " " +
                                            quoted(folders_.latestReportFile()));
  }
  fs::path script(const std::string& name, const std::string& body) const {
    const auto file = folder_ / name;
    test::writeFile(file, "#!/bin/sh\n" + body + "\n", 0700);
    return file;
  }

  Expected<Child, std::error_code> start(const std::string& program, const std::vector<std::string>& arguments) const {
    ChildOptions options;
    options.environment = environment_;
    // The headless mode writes its lines to standard error, so without this the output the tests
    // read would miss them.
    options.mergeStandardError = true;
    return startChild(program, arguments, options);
  }
  // The headless mode as built for tests, trusting `server`'s CA.
  Expected<Child, std::error_code> startHeadless(const ReportingServer& server, const fs::path& agent,
                                                 const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{server.https.caFile().string(), agent.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return start(VESK_HEADLESS_CHILD, all);
  }

 private:
  // Keeps spaces in a path together for the shell; the path itself must not contain a single
  // quote.
  static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  test::TemporaryFolder folder_;
  UserFolders folders_;
  std::vector<std::string> environment_;
};

// Reads until `needle` has come (with none: until the output ends). False
// when the output ended first, or the guard passed.
bool readUntil(int fd, std::string& output, std::optional<std::string_view> needle) {
  const auto guard = std::chrono::steady_clock::now() + kHangGuard;
  // The whole output is searched each time, so a needle split over two reads, such as "agent-" and
  // then "started", is still found.
  const auto found = [&] { return needle && output.find(*needle) != std::string::npos; };
  while (!found() && std::chrono::steady_clock::now() < guard) {
    pollfd ready{fd, POLLIN, 0};
    // A poll of at most one second comes back here on a timeout or an interrupting signal, so the
    // guard is checked again even when nothing arrives.
    if (::poll(&ready, 1, 1000) <= 0) continue;
    char buffer[4096];
    const auto got = ::read(fd, buffer, sizeof buffer);
    // Zero bytes means every writer has closed the pipe. That is success without a needle and
    // failure with one, as found() was false when this pass of the loop began.
    if (got <= 0) return !needle;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  return found();
}

// The rest of the output and the exit status; a run still going after the
// guard is killed and counts as a hang.
Run finish(Child& child, std::string output = {}) {
  Run run;
  const bool ended = readUntil(child.output.get(), output, std::nullopt);
  // Has to come before waitForExit, which would otherwise wait for a run that may never end.
  if (!ended) ::kill(child.pid, SIGKILL);
  run.output = std::move(output);
  run.exit = waitForExit(child.pid);
  EXPECT_TRUE(ended) << "the run did not end: " << run.output;
  return run;
}

Run runToEnd(Expected<Child, std::error_code> child) {
  // ASSERT_TRUE cannot be used in a function that returns a value, hence the check and the early
  // return below.
  EXPECT_TRUE(child);
  if (!child) return {};
  return finish(*child);
}

std::string validReport() { return test::readFixture("report/full_report.expected.json"); }

TEST(HeadlessEndToEndTest, SpendsTheTokenSendsASignedAgentReportThenStopsWhenRefused) {
  ReportingServer server;
  HeadlessHome home;
  home.deployToken(server.https.url("/"));

  const auto first = runToEnd(home.startHeadless(server, VESK_AGENT_BINARY, {"--headless", "--once"}));
  EXPECT_EQ(first.exit, 0) << first.output;
  EXPECT_NE(first.output.find("VeskMonitoring: Report sent to the web\n"), std::string::npos) << first.output;
  ASSERT_EQ(server.requestsTo("/api/v1/enroll").size(), 1u);
  const auto uploads = server.requestsTo("/api/v1/reports");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(server.verified(), 1);
  // The agent's report exactly as it wrote it.
  EXPECT_EQ(uploads[0].body, test::readFile(home.folders().latestReportFile()));
  EXPECT_TRUE(decodeReport(uploads[0].body));
  // The token is spent, and the identity kept in a file only its user reads.
  EXPECT_FALSE(fs::exists(home.folders().enrollmentFile()));
  const auto identityFile = home.folders().identityFile();
  struct stat info {};
  // lstat does not follow links, so the mode checked is that of the file itself; the mask 07777
  // also covers the set-ID and sticky bits.
  ASSERT_EQ(::lstat(identityFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(test::readFile(identityFile).find(kSecret), std::string::npos);

  // The second run uses the same home and finds the stored identity: uploads go to 2 while
  // enrolments stay at 1.
  server.answerUploads(401);
  const auto refused = runToEnd(home.startHeadless(server, VESK_AGENT_BINARY, {"--headless", "--once"}));
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(refused.output.ends_with(kPaused)) << refused.output;
  EXPECT_EQ(server.requestsTo("/api/v1/reports").size(), 2u);
  EXPECT_EQ(server.requestsTo("/api/v1/enroll").size(), 1u);
}

TEST(HeadlessEndToEndTest, SigtermAndSigintEndARunWaitingForSetupWithSuccess) {
  for (const int signal : {SIGTERM, SIGINT}) {
    ReportingServer server;
    HeadlessHome home;
    auto child = home.startHeadless(server, home.agentHandingOver(validReport()), {"--headless"});
    ASSERT_TRUE(child);
    std::string output;
    // A signal sent during start-up could meet the default action, which kills the process, so the
    // test first waits until the program says what it is waiting for.
    ASSERT_TRUE(readUntil(child->output.get(), output, "VeskMonitoring: Setup required")) << output;
    EXPECT_NE(output.find(home.folders().enrollmentFile().string()), std::string::npos) << output;
    ::kill(child->pid, signal);
    const auto run = finish(*child, std::move(output));
    EXPECT_EQ(run.exit, 0) << signal << ": " << run.output;
  }
}

TEST(HeadlessEndToEndTest, SigtermEndsARunningAgentAndTheRun) {
  ReportingServer server;
  HeadlessHome home;
  home.deployToken(server.https.url("/"));
  // It holds the output pipe open until it ends, so the output's end means
  // the agent is gone too.
  const auto agent = home.script("agent-hanging", "echo agent-started >&2\nexec sleep 600");
  auto child = home.startHeadless(server, agent, {"--headless"});
  ASSERT_TRUE(child);
  std::string output;
  ASSERT_TRUE(readUntil(child->output.get(), output, "agent-started")) << output;
  ::kill(child->pid, SIGTERM);
  const auto run = finish(*child, std::move(output));
  EXPECT_EQ(run.exit, 0) << run.output;
  EXPECT_TRUE(server.requestsTo("/api/v1/reports").empty());
}

TEST(HeadlessEndToEndTest, BadLocalReportsEndTheRunWithAFailure) {
  struct Case {
    const char* why;
    std::string report;
  };
  const Case cases[] = {
      {"empty", ""},
      {"larger than a report may be", std::string(2 * 1024 * 1024, '{')},
      {"not UTF-8", "{\"computerName\":\"\xff\xfe\xc0\"}"},
      {"JSON but not a report", R"({"checks":[1,2,3]})"},
      {"not JSON", "\x01\x02 not json"},
  };
  for (const auto& c : cases) {
    ReportingServer server;
    HeadlessHome home;
    // With a usable token in place, the report is what has to make the run fail.
    home.deployToken(server.https.url("/"));
    const auto run = runToEnd(home.startHeadless(server, home.agentHandingOver(c.report), {"--headless", "--once"}));
    EXPECT_EQ(run.exit, 1) << c.why << ": " << run.output;
    EXPECT_EQ(server.verified(), 0) << c.why;
  }
}

TEST(HeadlessEndToEndTest, ExtremeIntervalsFromTheServerEndTheRunProperly) {
  struct Case {
    std::string interval;
    int exit;
  };
  // 2^62 seconds fits in a signed 64-bit number, but the same time in milliseconds does not, so an
  // unlimited conversion would overflow. The last value, 2^64 - 1, is itself above the signed
  // maximum of 2^63 - 1.
  const Case cases[] = {
      {"1", 0},
      {std::to_string(std::int64_t{1} << 62), 0},
      {std::to_string(std::numeric_limits<std::int64_t>::max()), 0},
      // not a 64-bit signed number: the answer is refused
      {std::to_string(std::numeric_limits<std::uint64_t>::max()), 1},
  };
  for (const auto& c : cases) {
    ReportingServer server;
    // Set before the run, since the interval is handed out in the enrolment answer.
    server.issueInterval(c.interval);
    HeadlessHome home;
    home.deployToken(server.https.url("/"));
    const auto run = runToEnd(home.startHeadless(server, home.agentHandingOver(validReport()), {"--headless", "--once"}));
    EXPECT_EQ(run.exit, c.exit) << c.interval << ": " << run.output;
  }
}

TEST(HeadlessEndToEndTest, TheProgramRunsTheAgentBesideIt) {
  HeadlessHome home;
  // Nothing listens there: the token cannot be spent, after the agent ran.
  home.deployToken("https://127.0.0.1:1/");
  // Starts the real program, which is given no agent path and has to find the agent itself.
  const auto run = runToEnd(home.start(VESK_PROGRAM, {"--headless", "--once"}));
  EXPECT_EQ(run.exit, 1) << run.output;
  EXPECT_TRUE(run.output.ends_with("VeskMonitoring: The existing enrolment token could not be used.\n")) << run.output;
  // A readable report file shows that the agent ran, though the token then failed.
  EXPECT_TRUE(decodeReport(test::readFile(home.folders().latestReportFile())));
}

TEST(HeadlessEndToEndTest, TheProgramRefusesArgumentsItDoesNotKnow) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  // "--once" is valid only together with --headless, so alone it is refused just like an unknown
  // argument.
  const Case cases[] = {
      {{"--verbose"}, "usage: VeskMonitoring [--headless [--once]]\n"},
      {{"--once"}, "usage: VeskMonitoring [--headless [--once]]\n"},
  };
  HeadlessHome home;
  for (const auto& c : cases) {
    const auto run = runToEnd(home.start(VESK_PROGRAM, c.arguments));
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.output, c.output);
  }
}

}  // namespace
}  // namespace vesk
