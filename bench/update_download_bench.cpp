// Downloads and verifies a 64 MiB package from a local HTTPS server with the
// updater's feed client, and compares it with `curl` fetching the same file
// plus `sha256sum` over it.
//
// Prints the median wall time of each over several runs, their ratio against
// the target (at most 2x), and the downloading process's peak resident
// memory against 96 MiB. The feed client runs in a freshly started process
// (this program again, in download mode) so its peak RSS is its own, not
// the test server's copy of the package.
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
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/update_feed.h"
#include "support/https_test_server.h"
#include "support/test_support.h"

extern char** environ;

namespace {

using vesk::bench::median;
using vesk::bench::runQuietly;

constexpr double kRssTargetMiB = 96.0;
constexpr double kTimeTargetRatio = 2.0;
constexpr std::size_t kPackageBytes = 64 * 1024 * 1024;

using Seconds = std::chrono::duration<double>;

class NoSystem final : public vesk::OsVersionSource {
 public:
  std::optional<vesk::OsVersionNumbers> runningVersion() override { return std::nullopt; }
};

struct Measured {
  double seconds = 0;
  double peakMiB = 0;
  bool ok = false;
};

// Download mode: the feed client alone fetches and verifies the package.
int downloadMode(char** argv) {
  const std::string url = argv[2];
  const std::filesystem::path ca = argv[3];
  const vesk::UpdateRelease release{"1.4.0", "14.0.0", argv[4], std::atoll(argv[5]), {}};
  const std::filesystem::path target = argv[6];
  vesk::CurlHttpGetter http(vesk::CurlHttpGetter::Options{ca});
  vesk::SystemClock clock;
  NoSystem system;
  vesk::UpdateFeed feed({target.parent_path(), url, ::geteuid()}, http, clock, system);
  const bool ok = static_cast<bool>(feed.download(release, target));
  // This process's own high-water mark: the kernel's rusage figure would
  // include the parent's memory, shared until exec.
  std::ifstream status("/proc/self/status");
  std::ofstream report(argv[7]);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) report << std::atoll(line.c_str() + 6) << "\n";
  }
  return ok ? 0 : 1;
}

// One download in a new process; its wall time and peak RSS.
Measured feedDownload(const char* self, const vesk::test::HttpsTestServer& server,
                      const vesk::UpdateRelease& release, const std::filesystem::path& target) {
  const std::vector<std::string> command{self, "--download", server.url("/updates/"), server.caFile().string(),
                                         release.sha256, std::to_string(release.byteCount), target.string(),
                                         target.string() + ".hwm"};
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

Measured curlAndSha256sum(const vesk::test::HttpsTestServer& server, const std::string& version,
                          const std::filesystem::path& target) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = runQuietly({"/usr/bin/curl", "--silent", "--fail", "--cacert", server.caFile().string(), "--output",
                              target.string(), server.url("/updates/VeskMonitoring-" + version + ".pkg")}) == 0 &&
                  runQuietly({"/usr/bin/sha256sum", target.string()}) == 0;
  return {Seconds(std::chrono::steady_clock::now() - start).count(), 0, ok};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--download") return downloadMode(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  std::string package(kPackageBytes, '\0');
  vesk::SystemRandom random;
  random.fill({reinterpret_cast<std::uint8_t*>(package.data()), package.size()});
  vesk::UpdateRelease release{"1.4.0", "14.0.0", vesk::sha256Hex(package),
                              static_cast<std::int64_t>(package.size()), {}};

  vesk::test::HttpsTestServer server;
  server.setRoute("/updates/VeskMonitoring-1.4.0.pkg", {200, {}, package, {}, {}});
  vesk::test::TemporaryFolder folder;

  std::vector<double> ours, theirs, peaks;
  for (int i = 0; i < runs; ++i) {
    const auto baseline = curlAndSha256sum(server, "1.4.0", folder / "curl.pkg");
    const auto measured = feedDownload("/proc/self/exe", server, release, folder / "Download.pkg");
    if (!measured.ok || !baseline.ok) {
      std::fprintf(stderr, "run %d failed (feed %d, curl %d)\n", i + 1, measured.ok, baseline.ok);
      return 1;
    }
    ours.push_back(measured.seconds);
    theirs.push_back(baseline.seconds);
    peaks.push_back(measured.peakMiB);
  }

  const double ratio = median(ours) / median(theirs);
  const double peak = *std::max_element(peaks.begin(), peaks.end());
  std::printf("64 MiB package over local HTTPS, median of %d runs\n", runs);
  std::printf("  feed download + verify + atomic write: %.3f s wall\n", median(ours));
  std::printf("  curl + sha256sum:                      %.3f s wall\n", median(theirs));
  std::printf("  time ratio %.2fx (target <= %.1fx): %s\n", ratio, kTimeTargetRatio,
              ratio <= kTimeTargetRatio ? "met" : "MISSED");
  std::printf("  peak RSS %.1f MiB (target <= %.0f MiB): %s\n", peak, kRssTargetMiB,
              peak <= kRssTargetMiB ? "met" : "MISSED");
  return 0;
}
