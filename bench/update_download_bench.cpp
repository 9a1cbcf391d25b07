// The updater's run up to the package verdict, against a local HTTPS server:
// the signed feed fetched and verified, the release judged eligible, and a
// 64 MiB package streamed to its file while hashed, with the updater's feed
// client. The floor: `curl` fetching the same package from the same server,
// piped into `sha256sum`.
//
// Prints the median wall time of each over several runs and their ratio
// (target at most 1.5x), and the updating process's peak resident memory
// (target at most 16 MiB: the package is never held in memory). The feed
// client runs in a freshly started process (this program again, in update
// mode) so its peak RSS is its own, not the test server's copy of the
// package.
//
// Usage: update_download_bench [runs]   (default 5)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/clock.h"
#include "common/digest.h"
#include "common/iso8601.h"
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/update_feed.h"
#include "support/https_test_server.h"
#include "tests/common/update/feed_test_support.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using vesk::bench::median;
using vesk::bench::runQuietly;

constexpr double kRssTargetMiB = 16.0;
constexpr double kTimeTargetRatio = 1.5;
constexpr std::size_t kPackageBytes = 64 * 1024 * 1024;

using Seconds = std::chrono::duration<double>;

struct Measured {
  double seconds = 0;
  double peakMiB = 0;
  bool ok = false;
};

// Update mode: what the updater does up to the package's verdict.
int updateMode(char** argv) {
  const std::string url = argv[2];
  const std::filesystem::path ca = argv[3];
  const std::filesystem::path keyFolder = argv[4];
  const std::filesystem::path target = argv[5];
  vesk::CurlHttpGetter http(vesk::CurlHttpGetter::Options{ca});
  vesk::SystemClock clock;
  vesk::test::FixedOsVersion system(vesk::OsVersionNumbers{14, 0, 0});
  vesk::UpdateFeed feed({keyFolder, url, ::geteuid()}, http, clock, system);
  const auto release = feed.latest();
  bool ok = false;
  if (release) {
    const auto eligible = feed.eligibleVersion(*release, *vesk::UpdateVersion::parse("1.0.0"), std::nullopt);
    ok = eligible && eligible->has_value() && feed.download(*release, target);
  }
  // This process's own high-water mark: the kernel's rusage figure would
  // include the parent's memory, shared until exec.
  std::ifstream status("/proc/self/status");
  std::ofstream report(argv[6]);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) report << std::atoll(line.c_str() + 6) << "\n";
  }
  return ok ? 0 : 1;
}

// One run in a new process; its wall time and peak RSS.
Measured feedUpdate(const char* self, const vesk::test::HttpsTestServer& server,
                    const std::filesystem::path& keyFolder, const std::filesystem::path& target) {
  std::filesystem::remove(target);
  const std::vector<std::string> command{self, "--update", server.url("/updates/"), server.caFile().string(),
                                         keyFolder.string(), target.string(), target.string() + ".hwm"};
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  Measured measured;
  if (::posix_spawn(&child, self, nullptr, nullptr, argv.data(), environ) != 0) return measured;
  int status = 0;
  ::waitpid(child, &status, 0);
  measured.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
  long long kilobytes = 0;
  std::ifstream(target.string() + ".hwm") >> kilobytes;
  measured.peakMiB = static_cast<double>(kilobytes) / 1024.0;
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

// `curl <package> | sha256sum`, the digest discarded.
Measured curlIntoSha256sum(const vesk::test::HttpsTestServer& server, const std::string& version) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const auto spawn = [](std::vector<std::string> command, int in, int out) {
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
  };
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t curl = spawn({"/usr/bin/curl", "--silent", "--fail", "--cacert", server.caFile().string(),
                            server.url("/updates/VeskMonitoring-" + version + ".pkg")},
                           null, pipe[1]);
  const pid_t sum = spawn({"/usr/bin/sha256sum"}, pipe[0], null);
  ::close(pipe[0]);
  ::close(pipe[1]);
  ::close(null);
  int curlStatus = 0, sumStatus = 0;
  if (curl > 0) ::waitpid(curl, &curlStatus, 0);
  if (sum > 0) ::waitpid(sum, &sumStatus, 0);
  const bool ok = curl > 0 && sum > 0 && WIFEXITED(curlStatus) && WEXITSTATUS(curlStatus) == 0 &&
                  WIFEXITED(sumStatus) && WEXITSTATUS(sumStatus) == 0;
  return {Seconds(std::chrono::steady_clock::now() - start).count(), 0, ok};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--update") return updateMode(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::string package(kPackageBytes, '\0');
  vesk::SystemRandom random;
  random.fill({reinterpret_cast<std::uint8_t*>(package.data()), package.size()});

  vesk::test::TemporaryFolder folder;
  const vesk::test::SigningKey key;
  vesk::test::writeFile(folder / std::string(vesk::UpdateFeed::kKeyFileName), vesk::test::keyFileText(key.publicKey()),
                        0644);
  const auto expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::days(30);
  const nlohmann::json manifest = {{"version", "1.4.0"},
                                   {"minimumMacOS", "14.0.0"},
                                   {"sha256", vesk::sha256Hex(package)},
                                   {"byteCount", package.size()},
                                   {"expiresAt", vesk::formatUtcSeconds(expires)}};
  vesk::test::HttpsTestServer server;
  server.setRoute("/updates/latest.json", {200, {}, vesk::test::signedEnvelope(key, manifest.dump()), {}, {}});
  server.setRoute("/updates/VeskMonitoring-1.4.0.pkg", {200, {}, package, {}, {}});

  std::vector<double> ours, theirs, peaks;
  for (int i = 0; i < runs; ++i) {
    const auto baseline = curlIntoSha256sum(server, "1.4.0");
    const auto measured = feedUpdate("/proc/self/exe", server, folder.path(), folder / "Download.pkg");
    if (!measured.ok || !baseline.ok) {
      std::fprintf(stderr, "run %d failed (updater %d, curl %d)\n", i + 1, measured.ok, baseline.ok);
      return 1;
    }
    ours.push_back(measured.seconds);
    theirs.push_back(baseline.seconds);
    peaks.push_back(measured.peakMiB);
  }

  const double ratio = median(ours) / median(theirs);
  const double peak = *std::max_element(peaks.begin(), peaks.end());
  std::printf("64 MiB package over local HTTPS, median of %d runs\n", runs);
  std::printf("  feed verified, package streamed and hashed to its verdict: %.3f s wall\n", median(ours));
  std::printf("  curl | sha256sum:                                          %.3f s wall\n", median(theirs));
  std::printf("  time ratio %.2fx (target <= %.1fx): %s\n", ratio, kTimeTargetRatio,
              ratio <= kTimeTargetRatio ? "met" : "MISSED");
  std::printf("  peak RSS %.1f MiB (target <= %.0f MiB): %s\n", peak, kRssTargetMiB,
              peak <= kRssTargetMiB ? "met" : "MISSED");
  return 0;
}
