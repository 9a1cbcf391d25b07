#include "agent/check_table.h"

#include <array>

#include "agent/bundle_info.h"

namespace vesk {
namespace {

// Checks whose sources are still being built report that plainly instead of
// pretending to know.
template <const char* Id>
Check notAvailableYet(CheckContext&) {
  return Check{Id, kStatusUnknown, "This check is not available yet", {}};
}

constexpr char kStorageCapacity[] = "storage.capacity";
constexpr char kSmartStatus[] = "storage.smart_status";
constexpr char kStorageIOErrors[] = "storage.io_errors";
constexpr char kMemoryPressure[] = "system.memory_pressure";
constexpr char kAppCrashes[] = "applications.crashes";
constexpr char kXProtect[] = "security.xprotect";
constexpr char kBatteryHealth[] = "battery.health";
constexpr char kFileVault[] = "security.filevault";
constexpr char kNetworkAddresses[] = "network.addresses";
constexpr char kKernelPanic[] = "system.kernel_panic";

Check runOsVersion(CheckContext& context) { return osVersionCheck(context.sources.inventory->osVersion()); }

Check runHardwareInventory(CheckContext& context) {
  const auto app = readBundleVersion(context.paths.system("/Applications/VeskMonitoring.app"));
  return hardwareInventoryCheck(context.sources.inventory->hardware(), buildArchitecture(),
                                app ? std::optional(app->shortVersion) : std::nullopt);
}

Check runUptime(CheckContext& context) {
  return uptimeCheck(context.sources.inventory->bootTimeSeconds(), context.clock.now());
}

Check runConsoleUser(CheckContext& context) { return consoleUserCheck(context.sources.inventory->consoleUser()); }

Check runDayliteVersion(CheckContext& context) {
  const std::array candidates = {context.paths.system("/Applications/Daylite.app"),
                                 context.paths.home / "Applications" / "Daylite.app"};
  return dayliteVersionCheck(firstBundleVersion(candidates));
}

constexpr std::array<CheckEntry, 15> kTable = {{
    {"os.version", runOsVersion},
    {"hardware.inventory", runHardwareInventory},
    {"system.uptime", runUptime},
    {kStorageCapacity, notAvailableYet<kStorageCapacity>},
    {kSmartStatus, notAvailableYet<kSmartStatus>},
    {kStorageIOErrors, notAvailableYet<kStorageIOErrors>},
    {kMemoryPressure, notAvailableYet<kMemoryPressure>},
    {kAppCrashes, notAvailableYet<kAppCrashes>},
    {kXProtect, notAvailableYet<kXProtect>},
    {kBatteryHealth, notAvailableYet<kBatteryHealth>},
    {kFileVault, notAvailableYet<kFileVault>},
    {kNetworkAddresses, notAvailableYet<kNetworkAddresses>},
    {"user.console", runConsoleUser},
    {kKernelPanic, notAvailableYet<kKernelPanic>},
    {"daylite.version", runDayliteVersion},
}};

}  // namespace

std::span<const CheckEntry> checkTable() { return kTable; }

std::vector<Check> runChecks(CheckContext& context) {
  std::vector<Check> checks;
  checks.reserve(kTable.size());
  for (const auto& entry : kTable) checks.push_back(entry.run(context));
  return checks;
}

}  // namespace vesk
