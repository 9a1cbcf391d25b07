#include "app/core/updater_starter.h"

#include <signal.h>

#include <array>
#include <chrono>
#include <string>

#include "common/child_process.h"
#include "common/product_paths.h"

namespace vesk {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How soon a stop is noticed while the tool runs.
constexpr std::chrono::milliseconds kStopCheck{100};

bool endRun(pid_t pid) {
  ::kill(pid, SIGKILL);
  waitForExit(pid);
  return false;
}

}  // namespace

ToolCommand launchdKickstartCommand() {
  return {"/bin/launchctl", {"kickstart", "system/" + std::string(product::kUpdaterLabel)}};
}

ToolCommand systemdStartCommand() {
  return {"/usr/bin/systemctl", {"start", "--no-block", "--no-ask-password", product::updaterSystemdUnit()}};
}

bool ToolUpdaterStarter::requestRun(std::stop_token stop) {
  auto child = startChild(command_.executable, command_.arguments);
  if (!child) return false;
  std::array<char, 4096> dropped{};
  for (;;) {
    if (stop.stop_requested()) return endRun(child->pid);
    const auto count = readSomeUntil(child->output.get(), dropped, SteadyClock::now() + kStopCheck);
    if (count && *count > 0) continue;
    // End of output, or a quiet moment: a tool that exited has answered,
    // even when something it started still holds the output open.
    const auto deadline = count ? SteadyClock::now() + kStopCheck : SteadyClock::now();
    if (const auto status = waitForExitUntil(child->pid, deadline)) return *status == 0;
  }
}

}  // namespace vesk
