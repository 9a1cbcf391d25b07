// A delivery process for the reliability tests: it delivers the reports it
// is given, one run each (or one run without a report), over the real
// network client, and kills itself with SIGKILL at the step it is told.
//
//   delivery_child <home> <ca-file> <step> <occurrence> [<report file>...]
//
// Steps: "none"; "write-start", "write-half", "write-before-rename",
// "write-after-rename" (the occurrence-th file the queue writes, reports and
// markers alike); "before-send", "after-accepted" (the occurrence-th
// upload). It prints "saved <file name>" after each completed write and
// the message of each run's status.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/delivery/delivery_engine.h"
#include "app/delivery/report_server.h"
#include "app/reporting/http_client.h"
#include "app/reporting/preferences_store.h"
#include "app/reporting/report_environment.h"
#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/computer_name.h"
#include "common/random.h"
#include "common/sleeper.h"
#include "support/file_keychain.h"
#include "app/delivery/delivery_child.h"

namespace vesk::test {
namespace {

std::string killStep;
int killOccurrence = 0;
int writesSeen = 0;
int uploadsSeen = 0;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void killSelf() {
  std::raise(SIGKILL);
  std::abort();
}

bool killsHere(std::string_view step, int seen) { return killStep == step && seen == killOccurrence; }

// The steps of replaceFileAtomically up to the rename, with the process
// killed after `bytes` have reached the temporary file.
[[noreturn]] void dieWritingTemporary(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  const auto temporary = file.parent_path() / ("." + file.filename().string() + ".0123456789abcdef.tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) ::fsync(fd);
  killSelf();
}

std::error_code killableWrite(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  ++writesSeen;
  if (killsHere("write-start", writesSeen)) killSelf();
  if (killsHere("write-half", writesSeen)) dieWritingTemporary(file, bytes.substr(0, bytes.size() / 2), mode);
  if (killsHere("write-before-rename", writesSeen)) dieWritingTemporary(file, bytes, mode);
  const auto error = replaceFileAtomically(file, bytes, mode);
  if (!error) say("saved " + file.filename().string());
  if (killsHere("write-after-rename", writesSeen)) killSelf();
  return error;
}

// The real server, with the process killed just before or just after an
// upload.
class KillableServer final : public ReportServer {
 public:
  explicit KillableServer(ReportServer& server) : server_(server) {}

  ReportResult<void> sendReport(std::string_view report, const Uuid& reportId, const Identity& identity,
                                std::stop_token stop) override {
    ++uploadsSeen;
    if (killsHere("before-send", uploadsSeen)) killSelf();
    auto sent = server_.sendReport(report, reportId, identity, std::move(stop));
    if (sent && killsHere("after-accepted", uploadsSeen)) killSelf();
    return sent;
  }

  ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view token, std::string_view computerName,
                                std::stop_token stop) override {
    return server_.enroll(serverUrl, token, computerName, std::move(stop));
  }

 private:
  ReportServer& server_;
};

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int run(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: delivery_child <home> <ca-file> <step> <occurrence> [<report file>...]\n", stderr);
    return 2;
  }
  const std::filesystem::path home = argv[1];
  killStep = argv[3];
  killOccurrence = std::atoi(argv[4]);

  const auto folders = childFolders(home);
  FileKeychain keychain(childKeychainFolder(home));
  FilePreferencesStore preferences(folders.preferencesFile());
  HttpClient http(HttpClient::Options{.caFileForTesting = std::filesystem::path(argv[2]), .limits = {}});
  SystemClock clock;
  SystemRandom random;
  SteadySleeper sleeper;
  ReportEnvironment environment{http, clock, random, sleeper, ""};
  NetworkReportServer network(environment);
  KillableServer server(network);
  const auto computerNames = makeSystemComputerNameSource("/");
  DeliveryEngine engine(DeliveryDeps{.keychain = keychain,
                                     .preferences = preferences,
                                     .folders = folders,
                                     .server = server,
                                     .clock = clock,
                                     .random = random,
                                     .computerNames = *computerNames,
                                     .writeFile = killableWrite});

  std::vector<std::optional<std::string>> reports;
  for (int i = 5; i < argc; ++i) reports.emplace_back(readAll(argv[i]));
  if (reports.empty()) reports.emplace_back();
  for (const auto& report : reports) say(engine.deliver(report, {}).message);
  return 0;
}

}  // namespace
}  // namespace vesk::test

int main(int argc, char** argv) { return vesk::test::run(argc, argv); }
