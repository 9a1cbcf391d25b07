// The agent's Linux sources: real facts about the Linux machine it runs on.
#include "agent/check_sources.h"

#include "agent/battery_linux.h"
#include "agent/crash_reports_linux.h"
#include "agent/filevault_linux.h"
#include "agent/inventory_linux.h"
#include "agent/log_checks_linux.h"
#include "agent/memory_pressure_linux.h"
#include "agent/network_linux.h"
#include "agent/storage_linux.h"

namespace vesk {

CheckSources makeLinuxCheckSources(const Paths& paths, ToolRunner& tools) {
  CheckSources sources;
  sources.inventory = std::make_unique<LinuxInventorySource>(paths);
  sources.storage = makeLinuxStorageSource(paths, tools);
  sources.logs = makeLinuxLogSource(paths, tools);
  sources.memory = makeLinuxMemorySource(paths);
  sources.crashReports = makeLinuxCrashReportSource(paths, tools);
  sources.battery = makeLinuxBatterySource(paths);
  sources.encryption = makeLinuxEncryptionSource(paths);
  sources.network = makeLinuxNetworkSource(paths);
  sources.computerNames = makeSystemComputerNameSource(paths.root);
  return sources;
}

}  // namespace vesk
