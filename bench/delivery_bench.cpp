// Report delivery against a local HTTPS server.
//
// 1. One delivery run of 10 queued 20 KiB reports with the real client,
//    against one `curl` process POSTing the same 10 bodies over one reused
//    connection. Prints the median wall time of each, their ratio against
//    the target (at most 1.5x), and the TLS handshakes the server saw.
// 2. Enqueueing one report into a queue of 167 and listing the queue:
//    median time against 5 ms.
//
// Usage: delivery_bench [runs]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/delivery/delivery_engine.h"
#include "app/delivery/report_server.h"
#include "app/reporting/http_client.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/report_environment.h"
#include "bench/bench_support.h"
#include "common/clock.h"
#include "common/computer_name.h"
#include "common/random.h"
#include "common/report/report_json.h"
#include "common/sleeper.h"
#include "support/https_test_server.h"
#include "support/memory_keychain.h"
#include "support/memory_preferences.h"
#include "support/test_support.h"

namespace {

using vesk::bench::median;
using vesk::bench::runQuietly;

constexpr double kTimeTargetRatio = 1.5;
constexpr double kQueueTargetMs = 5.0;
// This is the size of the whole encoded report, 20480 bytes, not of its summary text alone.
constexpr std::size_t kReportBytes = 20 * 1024;
constexpr std::size_t kReportsPerRun = 10;
constexpr std::size_t kQueuedBefore = 167;
// An odd count, so the median is a true middle value: index 25 of the 51 sorted samples.
constexpr int kQueueSamples = 51;
constexpr const char* kReportsPath = "/api/v1/reports";
constexpr const char* kSecret = "8f1f484e7e5228380e0c00f3448a46ca70bed63106b3f8dad5e845f4fa19d248";

using Seconds = std::chrono::duration<double>;

const char* verdict(bool within) { return within ? "within bar" : "over bar"; }

// The number fills the last twelve hex digits, zero-padded, so 5000 ends in 000000001388. That
// makes 36 characters, and with the terminator they exactly fill the buffer. Callers keep their
// numbers apart: 0 to 9 for delivered reports, 1000 to 1166 and 5000 for the queue, 0xD001 for the
// device.
vesk::Uuid uuidNumber(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "0F8FAD5B-D9CB-469F-A165-%012X", n);
  return *vesk::Uuid::parse(text);
}

// A valid report of exactly kReportBytes, collected `n` seconds into the day.
std::string paddedReport(unsigned n) {
  vesk::MonitoringReport report;
  report.reportId = uuidNumber(n);
  // Later numbers give later times: 1166 is 00:19:26 and 5000 is 01:23:20. The queue measurement
  // depends on this order.
  report.collectedAt = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::seconds{n};
  report.computerName = "Bench Mac";
  report.checks.push_back({"system.log", "ok", "", {}});
  // Encoding once with an empty summary gives the size of everything else. Each 'x' then adds one
  // byte, since JSON does not escape it. The bare report must stay below kReportBytes, because the
  // subtraction is unsigned and would wrap.
  const auto bare = vesk::encodeReport(report).size();
  report.checks.front().summary.assign(kReportBytes - bare, 'x');
  return vesk::encodeReport(report);
}

// The defaults describe a failed run, so returning {} is enough to report failure.
struct Measured {
  double seconds = 0;
  std::size_t handshakes = 0;
  bool ok = false;
};

// The product's side: a fresh client (so a fresh connection) and one run
// over the queued reports.
class Delivery {
 public:
  // The server is kept by reference and must outlive this object. The identity goes into the
  // keychain once, here, and every run uses it from there.
  Delivery(const vesk::test::HttpsTestServer& server, const std::filesystem::path& home)
      : server_(server),
        folders_{.home = home, .applicationSupport = home / "support", .preferences = home / "preferences",
                 .agentState = home / "state"},
        identity_{server.url(""), uuidNumber(0xD001), kSecret, 1800},
        names_(vesk::makeSystemComputerNameSource("/")) {
    (void)vesk::storeIdentity(keychain_, identity_);
  }

  Measured run(const std::vector<std::string>& reports) {
    vesk::HttpClient http(vesk::HttpClient::Options{server_.caFile(), {}});
    vesk::ReportEnvironment environment{http, clock_, random_, sleeper_, server_.url("/")};
    vesk::NetworkReportServer network(environment);
    vesk::DeliveryEngine engine(vesk::DeliveryDeps{.keychain = keychain_,
                                                   .preferences = preferences_,
                                                   .folders = folders_,
                                                   .server = network,
                                                   .clock = clock_,
                                                   .random = random_,
                                                   .computerNames = *names_});
    // The engine is handed no reports directly: it has to find them in the queue. They therefore
    // go into the folder derived from the same identity that the constructor stored.
    const auto folder = engine.queue().queueFolder(identity_);
    if (!engine.queue().createQueueFolder(folder)) return {};
    for (const auto& report : reports) {
      if (!engine.queue().enqueue(report, folder)) return {};
    }
    // The server's count covers its whole life, curl's connections included, so only the
    // difference belongs to this run. Queueing is finished before the clock starts and is not part
    // of the time.
    const auto handshakesBefore = server_.handshakeCount();
    const auto start = std::chrono::steady_clock::now();
    const auto status = engine.deliver(std::nullopt, {});
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    // Success is recognised by the wording of the status message, so changing that text in the
    // engine makes every run here count as failed.
    return {seconds, server_.handshakeCount() - handshakesBefore, status.message == "Report sent to the web"};
  }

 private:
  const vesk::test::HttpsTestServer& server_;
  vesk::UserFolders folders_;
  vesk::Identity identity_;
  // The keychain and preferences last across runs, while the client and the engine are rebuilt
  // each time.
  vesk::test::MemoryKeychain keychain_;
  vesk::test::MemoryPreferences preferences_;
  vesk::SystemClock clock_;
  vesk::SystemRandom random_;
  vesk::SteadySleeper sleeper_;
  std::unique_ptr<vesk::ComputerNameSource> names_;
};

// The same bodies from one curl process, one connection for all of them.
Measured curlPosts(const vesk::test::HttpsTestServer& server, const std::vector<std::filesystem::path>& bodies) {
  std::vector<std::string> command{"/usr/bin/curl"};
  for (const auto& body : bodies) {
    // Without --next, curl would join all the --data-binary values into one request. It also
    // starts a fresh set of options, which is why they are repeated for each body. Ten bodies make
    // 1 + 10 * 9 + 9 = 100 arguments.
    if (command.size() > 1) command.push_back("--next");
    for (const auto& part :
         {std::string("--silent"), std::string("--fail"), std::string("--cacert"), server.caFile().string(),
          std::string("-H"), std::string("Content-Type: application/json"), std::string("--data-binary"),
          "@" + body.string(), server.url(kReportsPath)}) {
      command.push_back(part);
    }
  }
  const auto handshakesBefore = server.handshakeCount();
  // This time includes starting the curl process and reading the body files.
  const auto start = std::chrono::steady_clock::now();
  const bool ok = runQuietly(command) == 0;
  return {Seconds(std::chrono::steady_clock::now() - start).count(), server.handshakeCount() - handshakesBefore, ok};
}

// Enqueueing one more report into a queue of 167, then listing it.
std::vector<double> queueTimes(const std::filesystem::path& home) {
  const vesk::ReportQueue queue(home / "pending-reports");
  const auto folder = home / "pending-reports" / "queue";
  std::vector<double> millis;
  // Until the timed loop nothing has been added, so these early returns give an empty list, which
  // main takes as failure.
  if (!queue.createQueueFolder(folder)) return millis;
  for (unsigned i = 0; i < kQueuedBefore; ++i) {
    if (!queue.enqueue(paddedReport(1000 + i), folder)) return millis;
  }
  const auto newest = paddedReport(5000);
  for (int i = 0; i < kQueueSamples; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto queued = queue.enqueue(newest, folder);
    const auto listed = queue.queuedReports(folder);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // A sample counts only if the report was newly queued and the list holds 168 entries.
    // Otherwise all samples are dropped, not just this one.
    if (!queued || !*queued || !listed || listed->size() != kQueuedBefore + 1) return {};
    // Takes the newest report out again, so each sample starts from 167 and can queue the same
    // report. This relies on the list ending with the latest collection time.
    std::filesystem::remove(listed->back());
  }
  return millis;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 and is raised to 1, so the medians always have a value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  vesk::test::HttpsTestServer server;
  server.setHandler(kReportsPath, [](const vesk::test::HttpsRequest& request) {
    const auto report = vesk::decodeReport(request.body);
    const std::string id = report ? report->reportId.upperText() : "";
    return vesk::test::HttpsResponse{200, {}, R"({"accepted":true,"reportId":")" + id + "\"}", {}, {}};
  });
  vesk::test::TemporaryFolder folder;

  std::vector<std::string> reports;
  std::vector<std::filesystem::path> bodies;
  for (unsigned i = 0; i < kReportsPerRun; ++i) {
    // Both sides send identical bytes: the delivery from memory through its queue, curl from these
    // files.
    reports.push_back(paddedReport(i));
    bodies.push_back(folder / ("body-" + std::to_string(i) + ".json"));
    vesk::test::writeFile(bodies.back(), reports.back());
  }

  Delivery delivery(server, folder.path());
  std::vector<double> ours, theirs;
  std::size_t ourHandshakes = 0, theirHandshakes = 0;
  // The two sides alternate, so a change in the machine's load during the benchmark affects both.
  for (int i = 0; i < runs; ++i) {
    const auto baseline = curlPosts(server, bodies);
    const auto measured = delivery.run(reports);
    if (!measured.ok || !baseline.ok) {
      std::fprintf(stderr, "run %d failed (delivery %d, curl %d)\n", i + 1, measured.ok, baseline.ok);
      return 1;
    }
    ours.push_back(measured.seconds);
    theirs.push_back(baseline.seconds);
    // Handshakes keep the worst run, not the median: counts of 1, 1, 2, 1, 1 are reported as 2 and
    // over the bar.
    ourHandshakes = std::max(ourHandshakes, measured.handshakes);
    theirHandshakes = std::max(theirHandshakes, baseline.handshakes);
  }

  const auto queueMillis = queueTimes(folder / "queue-bench");
  if (queueMillis.empty()) {
    std::fprintf(stderr, "the queue measurement failed\n");
    return 1;
  }

  // A ratio of the two medians, not a median of per-run ratios: 0.060 s against 0.050 s gives
  // 1.20x.
  const double ratio = median(ours) / median(theirs);
  std::printf("10 queued 20 KiB reports over local HTTPS, median of %d runs\n", runs);
  std::printf("  delivery run:              %.4f s wall, %zu TLS handshake(s) per run (target 1): %s\n",
              median(ours), ourHandshakes, verdict(ourHandshakes == 1));
  std::printf("  curl, one reused connection: %.4f s wall, %zu TLS handshake(s)\n", median(theirs), theirHandshakes);
  std::printf("  time ratio %.2fx (target <= %.1fx): %s\n", ratio, kTimeTargetRatio,
              verdict(ratio <= kTimeTargetRatio));
  const double queueMedian = median(queueMillis);
  std::printf("Enqueue one report into a queue of %zu and list it, median of %d\n", kQueuedBefore, kQueueSamples);
  std::printf("  %.3f ms (target < %.0f ms): %s\n", queueMedian, kQueueTargetMs, verdict(queueMedian < kQueueTargetMs));
  // A missed target shows only in the printed verdicts. Exit status 1 is kept for measurements
  // that failed.
  return 0;
}
