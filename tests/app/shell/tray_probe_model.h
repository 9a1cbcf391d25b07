#pragma once

#include <chrono>

#include "app/core/core_test_support.h"
#include "app/core/status_menu.h"
#include "common/iso8601.h"

namespace vesk::test {

// What the probe's tray shows: a ready Mac whose fresh report has a failing
// check, so the icon is badged and the menu reads "Critical issue detected".
// Fixed times and a time-zone-free date, so the probe and the test that
// reads its menu build the same model.
inline StatusMenuInputs trayProbeInputs() {
  MonitoringReport report;
  report.collectedAt = kReportTime;
  report.checks = {
      {"os.version", "ok", "Debian GNU/Linux 12.0.0", {}},
      {"security.filevault", "error", "Disk encryption (dm-crypt) is disabled", {}},
      {"storage.capacity", "warning", "Startup volume is 91% full", {}},
  };
  return {.report = report,
          .state = {.monitoringReady = true, .webStatus = "Reports queued for retry"},
          .version = "1.0.0",
          .now = kReportTime + std::chrono::minutes{1},
          .formatDate = [](std::chrono::system_clock::time_point time) { return formatUtcSeconds(time); }};
}

}  // namespace vesk::test
