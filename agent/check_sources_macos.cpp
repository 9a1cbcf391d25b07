// The agent's macOS sources: the macOS tools and folders (natively on a Mac,
// or against recorded outputs on any POSIX host).
#include "agent/check_sources.h"

#include "agent/battery_macos.h"
#include "agent/computer_name_macos.h"
#include "agent/crash_reports_macos.h"
#include "agent/filevault_macos.h"
#include "agent/inventory_macos.h"
#include "agent/log_checks_macos.h"
#include "agent/memory_pressure_macos.h"
#include "agent/network_macos.h"
#include "agent/storage_macos.h"
#include "agent/macos_system.h"

namespace vesk {

CheckSources makeMacosCheckSources(const Paths& paths, ToolRunner& tools) {
  CheckSources sources;
  sources.macosSystem = makeMacosSystem(paths, tools);
  MacosSystem& system = *sources.macosSystem;
  sources.inventory = std::make_unique<MacosInventorySource>(paths, tools, system, consoleDeviceOwner(paths));
  sources.storage = makeMacosStorageSource(paths, tools);
  sources.logs = makeMacosLogSource(paths, tools);
  sources.memory = makeMacosMemorySource(paths, tools, system);
  sources.crashReports = makeMacosCrashReportSource(paths);
  sources.battery = makeMacosBatterySource(paths, tools);
  sources.encryption = makeMacosEncryptionSource(paths, tools);
  sources.network = makeMacosNetworkSource(paths, tools);
  sources.computerNames = std::make_unique<MacosComputerNameSource>(system);
  return sources;
}

}  // namespace vesk
