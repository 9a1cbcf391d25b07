#include "agent/check_table.h"

#include <array>
#include <exception>

#include "agent/bundle_info.h"
#include "agent/unavailable_checks.h"

namespace vesk {
namespace {

Check runOsVersion(CheckContext& c) { return osVersionCheck(c.sources.inventory->osVersion()); }

Check runHardwareInventory(CheckContext& c) {
  const auto app = readBundleVersion(c.paths.locations().applicationBundle());
  return hardwareInventoryCheck(c.sources.inventory->hardware(), std::string(c.architecture),
                                app ? std::optional(app->shortVersion) : std::nullopt);
}

Check runUptime(CheckContext& c) {
  return uptimeCheck(c.sources.inventory->bootTimeSeconds(), c.clock.now());
}

Check runStorageCapacity(CheckContext& c) { return storageCapacityCheck(*c.sources.storage); }
Check runSmartStatus(CheckContext& c) { return smartStatusCheck(*c.sources.storage); }
Check runStorageIOErrors(CheckContext& c) { return storageIOErrorsCheck(*c.sources.logs, c.state); }
Check runMemoryPressure(CheckContext& c) {
  return memoryPressureCheck(*c.sources.memory, c.state, c.clock);
}
Check runAppCrashes(CheckContext& c) { return appCrashesCheck(*c.sources.crashReports, c.clock); }
Check runXProtect(CheckContext& c) { return xprotectCheck(*c.sources.logs); }
Check runBatteryHealth(CheckContext& c) { return batteryHealthCheck(*c.sources.battery); }
Check runFileVault(CheckContext& c) { return fileVaultCheck(*c.sources.encryption); }
Check runNetworkAddresses(CheckContext& c) { return networkAddressesCheck(*c.sources.network); }
Check runConsoleUser(CheckContext& c) { return consoleUserCheck(c.sources.inventory->consoleUser()); }
Check runKernelPanic(CheckContext& c) {
  return kernelPanicCheck(*c.sources.crashReports, c.state, c.clock);
}

Check runDayliteVersion(CheckContext& c) {
  const std::array candidates = {c.paths.system("/Applications/Daylite.app"),
                                 c.paths.home / "Applications" / "Daylite.app"};
  return dayliteVersionCheck(firstBundleVersion(candidates));
}

// One check: how it runs, and what it reports when running it threw.
struct CheckRow {
  Check (*run)(CheckContext&);
  Check (*unavailable)(CheckContext&);
};

// Each check writes its own id; this table fixes their order.
constexpr std::array<CheckRow, 15> kChecks = {{
    {runOsVersion, unavailable::osVersion},
    {runHardwareInventory, unavailable::hardwareInventory},
    {runUptime, unavailable::uptime},
    {runStorageCapacity, unavailable::storageCapacity},
    {runSmartStatus, unavailable::smartStatus},
    {runStorageIOErrors, unavailable::storageIOErrors},
    {runMemoryPressure, unavailable::memoryPressure},
    {runAppCrashes, unavailable::appCrashes},
    {runXProtect, unavailable::xprotect},
    {runBatteryHealth, unavailable::batteryHealth},
    {runFileVault, unavailable::fileVault},
    {runNetworkAddresses, unavailable::networkAddresses},
    {runConsoleUser, unavailable::consoleUser},
    {runKernelPanic, unavailable::kernelPanic},
    {runDayliteVersion, unavailable::dayliteVersion},
}};

// A fault in one check (a listing that throws, a library that gives up)
// costs that check only: the run goes on and the report is still written.
Check runGuarded(const CheckRow& row, CheckContext& context) {
  try {
    return row.run(context);
  } catch (const std::exception&) {
    return row.unavailable(context);
  }
}

}  // namespace

std::vector<Check> runChecks(CheckContext& context) {
  std::vector<Check> checks;
  checks.reserve(kChecks.size());
  for (const auto& row : kChecks) checks.push_back(runGuarded(row, context));
  return checks;
}

}  // namespace vesk
