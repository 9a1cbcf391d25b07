// The application at rest, against minimal Qt programs measured in the
// same run on the same private X server (Xvfb, with trayer as the panel):
//
// 1. the desktop mode with its icon in the panel against a minimal Qt tray
//    program: wake-ups (voluntary context switches of all threads, from
//    /proc) over the idle time, target at most 1.0x, and resident memory,
//    target at most 1.3x; the memory also against the same tray program
//    loading the application's libraries (OpenSSL, libcurl, libsecret with
//    GLib, Qt SVG), which tells their share from the application's own;
// 2. the headless mode against a minimal QCoreApplication loading the same
//    libraries: resident memory, target at most 1.3x, and the wake-ups for
//    information (it reads the setup state once a minute while it waits).
//
// Both modes run for a user with nothing set up (a temporary home, no
// session bus), so they show the setup state and wait, as a freshly
// installed computer does.
//
// Usage: app_idle_bench [idle seconds]   (default 60)
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/started_program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vesk::test::StartedProgram;

constexpr double kWakeupTarget = 1.0;
constexpr double kMemoryTarget = 1.3;
// Start-up is not idling: figures are taken from this long after the start.
constexpr std::chrono::seconds kSettle{5};

struct Sample {
  long long switches = 0;  // voluntary context switches, all threads
  long long rssKiB = 0;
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
    result.switches += statusField(task.path() / "status", "voluntary_ctxt_switches");
  }
  result.rssKiB = statusField(process / "status", "VmRSS");
  return result;
}

struct Idle {
  long long wakeups = 0;
  long long rssKiB = 0;
};

std::optional<Idle> idle(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::chrono::seconds duration) {
  StartedProgram started(program, arguments, environment);
  if (!started.started()) return std::nullopt;
  std::this_thread::sleep_for(kSettle);
  const Sample before = sample(started.pid());
  std::this_thread::sleep_for(duration);
  const Sample after = sample(started.pid());
  if (after.rssKiB == 0) return std::nullopt;  // it ended early
  return Idle{after.switches - before.switches, after.rssKiB};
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

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds duration{argc > 1 ? std::atoi(argv[1]) : 60};
  const vesk::test::TemporaryFolder home;

  StartedProgram server("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp"});
  const auto display = server.readLine(std::chrono::seconds{30});
  if (!display) {
    std::fprintf(stderr, "Xvfb did not start (Debian: xvfb)\n");
    return 1;
  }
  // A private display and no session bus: nothing reaches a real desktop.
  const std::vector<std::string> environment = {
      "DISPLAY=:" + *display,
      "PATH=/usr/bin:/bin",
      "HOME=" + home.path().string(),
      "XDG_RUNTIME_DIR=" + home.path().string(),
      "XDG_DATA_HOME=" + (home / "share").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_STATE_HOME=" + (home / "state").string(),
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
      "QT_QPA_PLATFORM=xcb",
  };
  StartedProgram panel("/usr/bin/trayer", {"--edge", "top", "--align", "left", "--widthtype", "request", "--height",
                                            "32", "--transparent", "false"},
                       environment);
  if (!panel.started()) {
    std::fprintf(stderr, "trayer did not start (Debian: trayer)\n");
    return 1;
  }

  std::printf("Idle for %lld s each, figures from %lld s after the start.\n",
              static_cast<long long>(duration.count()), static_cast<long long>(kSettle.count()));
  const auto trayFloor = idle(VESK_MINIMAL_TRAY, {}, environment, duration);
  const auto linkedTrayFloor = idle(VESK_MINIMAL_TRAY_LINKED, {}, environment, duration);
  const auto desktop = idle(VESK_APPLICATION, {}, environment, duration);
  const auto coreFloor = idle(VESK_MINIMAL_CORE, {}, environment, duration);
  const auto headless = idle(VESK_APPLICATION, {"--headless"}, environment, duration);
  if (!trayFloor || !linkedTrayFloor || !desktop || !coreFloor || !headless) {
    std::fprintf(stderr, "a program ended before its figures were taken\n");
    return 1;
  }
  std::printf("Desktop mode against a minimal Qt tray program\n");
  printWakeups(*desktop, *trayFloor, kWakeupTarget);
  printMemory("plain", *desktop, *trayFloor, kMemoryTarget);
  printMemory("with the application's libraries", *desktop, *linkedTrayFloor, kMemoryTarget);
  std::printf("Headless mode against a minimal QCoreApplication with the application's libraries\n");
  printWakeups(*headless, *coreFloor, std::nullopt);
  printMemory("with the application's libraries", *headless, *coreFloor, kMemoryTarget);
  return 0;
}
