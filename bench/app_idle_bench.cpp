// The application at rest, against minimal Qt programs measured in the
// same run on the same private X server (Xvfb, with trayer as the panel):
//
// 1. the desktop mode of a computer that is set up, after its first report
//    was accepted, with nothing on screen but its icon in the panel, against
//    a minimal Qt tray program: wake-ups (voluntary context switches of all
//    threads, from /proc) over the idle time, target at most 1.0x, and
//    resident memory, target at most 1.3x; the memory also against the same
//    tray program loading the application's libraries (OpenSSL, libcurl,
//    libsecret with GLib, Qt SVG), which tells their share from the
//    application's own. The desktop programs share a private session bus
//    with a keyring on it, as in a desktop session; the identity is in that
//    keyring and this benchmark's HTTPS server on 127.0.0.1 takes the
//    reports;
// 2. for information, the desktop mode of a computer with nothing set up
//    and no keyring reachable, with its setup window open;
// 3. the headless mode against a minimal QCoreApplication loading the same
//    libraries: resident memory, target at most 1.3x, and the wake-ups for
//    information (it reads the setup state once a minute while it waits).
//    Like a server, it has no session bus and nothing set up.
//
// Usage: app_idle_bench [idle seconds]   (default 60)
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// GLib before anything that may bring Qt's "signals".
#include "app/reporting/private_secret_service.h"

#include <nlohmann/json.hpp>

#include "app/reporting/identity_store.h"
#include "app/reporting/keychain_linux.h"
#include "app/reporting/preferences_store.h"
#include "app/reporting/reporting_flags.h"
#include "common/product_paths.h"
#include "support/https_test_server.h"
#include "support/started_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vesk::test::StartedProgram;
using namespace std::chrono_literals;

constexpr double kWakeupTarget = 1.0;
constexpr double kMemoryTarget = 1.3;
// Start-up is not idling: figures are taken from this long after the start
// (or the first report). It outlasts what start-up leaves running for a
// while: a notification shows for 10 s, Qt's pooled threads end after 30 s.
constexpr std::chrono::seconds kSettle{35};
// Only keeps a broken run from waiting for ever for the first report.
constexpr std::chrono::seconds kFirstReportBound{180};
constexpr const char* kDeviceId = "6F1ED002-AB5B-4B7A-8B8B-0E5F1C0F1D2E";
constexpr const char* kSecret = "8f14e45fceea167a5a36dedd4bea2543c4ca4238a0b923820dcc509a6f75849b";

struct Sample {
  std::map<std::string, long long> switches;  // voluntary context switches by thread id
  long long rssKiB = 0;
  long long writtenKiB = 0;  // private dirty pages: heap, stacks, written data
};

long long statusField(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1);
  }
  return 0;
}

Sample sample(pid_t pid) {
  const fs::path process = "/proc/" + std::to_string(pid);
  Sample result;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(process / "task", error)) {
    result.switches[task.path().filename()] = statusField(task.path() / "status", "voluntary_ctxt_switches");
  }
  result.rssKiB = statusField(process / "status", "VmRSS");
  result.writtenKiB = statusField(process / "smaps_rollup", "Private_Dirty");
  return result;
}

// Wake-ups between two samples: a thread's count only grows, a thread
// started in between brings its whole count and one that ended, none.
long long wakeupsBetween(const Sample& before, const Sample& after) {
  long long wakeups = 0;
  for (const auto& [thread, count] : after.switches) {
    const auto earlier = before.switches.find(thread);
    wakeups += count - (earlier == before.switches.end() ? 0 : earlier->second);
  }
  return wakeups;
}

struct Idle {
  long long wakeups = 0;
  long long rssKiB = 0;
  long long writtenKiB = 0;
};

// Runs the program, waits until `ready` says it has reached the state to
// measure (if given), lets it settle and takes the figures over `duration`.
std::optional<Idle> idle(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::chrono::seconds duration,
                         const std::function<bool()>& ready = {}) {
  StartedProgram started(program, arguments, environment);
  if (!started.started()) return std::nullopt;
  if (ready) {
    const auto deadline = std::chrono::steady_clock::now() + kFirstReportBound;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(100ms);
    }
  }
  std::this_thread::sleep_for(kSettle);
  const Sample before = sample(started.pid());
  std::this_thread::sleep_for(duration);
  const Sample after = sample(started.pid());
  if (after.rssKiB == 0) return std::nullopt;  // it ended early
  return Idle{wakeupsBetween(before, after), after.rssKiB, after.writtenKiB};
}

// The reporting server of a computer that is set up: it takes every report.
void acceptReports(vesk::test::HttpsTestServer& server) {
  server.setHandler("/api/v1/reports", [](const vesk::test::HttpsRequest& request) {
    const auto report = nlohmann::json::parse(request.body, nullptr, false);
    const std::string reportId = report.is_object() ? report.value("reportId", "") : "";
    vesk::test::HttpsResponse response;
    response.body = R"({"accepted":true,"reportId":")" + reportId + "\"}";
    return response;
  });
}

// Puts the identity into the keyring on the session bus this process uses
// and marks the device confirmed in the preferences under `folders`.
bool setUp(const vesk::UserFolders& folders, const std::string& serverUrl) {
  const auto deviceId = *vesk::Uuid::parse(kDeviceId);
  vesk::SecretServiceKeychain keychain(5s);
  if (!vesk::storeIdentity(keychain, {serverUrl, deviceId, kSecret, 3600})) return false;
  std::filesystem::create_directories(folders.preferencesFile().parent_path());
  vesk::FilePreferencesStore preferences(folders.preferencesFile());
  return !vesk::ReportingFlags(preferences).markConfirmed(deviceId);
}

void printWakeups(const Idle& program, const Idle& floor, std::optional<double> target) {
  const double ratio = static_cast<double>(program.wakeups) / static_cast<double>(std::max(floor.wakeups, 1LL));
  std::printf("  wake-ups %lld vs %lld: %.2fx", program.wakeups, floor.wakeups, ratio);
  if (target) std::printf(" (target at most %.1fx) %s", *target, ratio <= *target ? "ok" : "OVER");
  std::printf("\n");
}

void printMemory(const char* floorName, const Idle& program, const Idle& floor, std::optional<double> target) {
  const double ratio = static_cast<double>(program.rssKiB) / static_cast<double>(floor.rssKiB);
  std::printf("  resident %lld KiB vs %lld KiB (%s): %.2fx", program.rssKiB, floor.rssKiB, floorName, ratio);
  if (target) std::printf(" (target at most %.1fx) %s", *target, ratio <= *target ? "ok" : "OVER");
  std::printf("\n");
}

// Resident memory counts the pages of shared libraries the program has
// used, which stay on disk and are shared with every other program using
// them; what the program wrote itself tells its own share.
void printWritten(const Idle& program, const Idle& floor) {
  std::printf("  of which written by the program %lld KiB vs %lld KiB\n", program.writtenKiB, floor.writtenKiB);
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds duration{argc > 1 ? std::atoi(argv[1]) : 60};
  const vesk::test::TemporaryFolder home;
  const vesk::test::TemporaryFolder connectedHome;

  StartedProgram server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp"});
  const auto display = server.readLine(std::chrono::seconds{30});
  if (!display) {
    std::fprintf(stderr, "Xvfb did not start (Debian: xvfb)\n");
    return 1;
  }
  const auto homeEnvironment = [&](const std::filesystem::path& folder) {
    return std::vector<std::string>{
        "DISPLAY=:" + *display,
        "PATH=/usr/bin:/bin",
        "HOME=" + folder.string(),
        "XDG_RUNTIME_DIR=" + folder.string(),
        "XDG_DATA_HOME=" + (folder / "share").string(),
        "XDG_CONFIG_HOME=" + (folder / "config").string(),
        "XDG_STATE_HOME=" + (folder / "state").string(),
        "QT_QPA_PLATFORM=xcb",
    };
  };
  // A private display and no session bus: nothing reaches a real desktop.
  auto environment = homeEnvironment(home.path());
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());

  // The desktop session of a computer that is set up: a private bus with a
  // keyring holding the identity, and a server that takes the reports.
  auto& bus = vesk::test::PrivateSessionBus::instance();
  vesk::test::KeyringDaemon keyring;
  if (!bus.ready() || !keyring.start(bus)) {
    std::fprintf(stderr, "no private keyring: %s%s (Debian: dbus, gnome-keyring)\n", bus.problem().c_str(),
                 keyring.problem().c_str());
    return 1;
  }
  vesk::test::HttpsTestServer reportingServer;
  acceptReports(reportingServer);
  auto desktopEnvironment = homeEnvironment(connectedHome.path());
  // This process finds the folders the way the application will.
  for (const auto& entry : desktopEnvironment) {
    const auto equals = entry.find('=');
    ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
  desktopEnvironment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  if (!setUp(vesk::currentUserFolders(), reportingServer.url("/"))) {
    std::fprintf(stderr, "could not store the identity in the private keyring\n");
    return 1;
  }

  StartedProgram panel("/usr/bin/trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                            "32", "--transparent", "false"},
                       environment);
  if (!panel.started()) {
    std::fprintf(stderr, "trayer did not start (Debian: trayer)\n");
    return 1;
  }

  std::printf("Idle for %lld s each, figures from %lld s after the start (after the first report when set up).\n",
              static_cast<long long>(duration.count()), static_cast<long long>(kSettle.count()));
  const auto trayFloor = idle(VESK_MINIMAL_TRAY, {}, desktopEnvironment, duration);
  const auto linkedTrayFloor = idle(VESK_MINIMAL_TRAY_LINKED, {}, desktopEnvironment, duration);
  const auto firstReport = [&] {
    for (const auto& request : reportingServer.requests()) {
      if (request.target == "/api/v1/reports") return true;
    }
    return false;
  };
  const auto connected =
      idle(VESK_CONNECTED_DESKTOP, {reportingServer.caFile().string(), reportingServer.url("/"), VESK_AGENT},
           desktopEnvironment, duration, firstReport);
  const auto notSetUp = idle(VESK_APPLICATION, {}, environment, duration);
  const auto coreFloor = idle(VESK_MINIMAL_CORE, {}, environment, duration);
  const auto headless = idle(VESK_APPLICATION, {"--headless"}, environment, duration);
  if (!trayFloor || !linkedTrayFloor || !connected || !notSetUp || !coreFloor || !headless) {
    std::fprintf(stderr, "a program ended, or sent no report, before its figures were taken\n");
    return 1;
  }
  std::printf("Desktop mode, set up, icon only, against a minimal Qt tray program\n");
  printWakeups(*connected, *trayFloor, kWakeupTarget);
  printMemory("plain", *connected, *trayFloor, kMemoryTarget);
  printMemory("with the application's libraries", *connected, *linkedTrayFloor, kMemoryTarget);
  printWritten(*connected, *linkedTrayFloor);
  std::printf("Desktop mode, nothing set up, setup window open (for information)\n");
  printWakeups(*notSetUp, *trayFloor, std::nullopt);
  printMemory("plain", *notSetUp, *trayFloor, std::nullopt);
  std::printf("Headless mode against a minimal QCoreApplication with the application's libraries\n");
  printWakeups(*headless, *coreFloor, std::nullopt);
  printMemory("with the application's libraries", *headless, *coreFloor, kMemoryTarget);
  return 0;
}
