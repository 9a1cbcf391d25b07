#include "common/product_paths.h"

#include <string>

namespace vesk {
namespace {

std::filesystem::path propertyList(const SystemLocations& locations, std::string_view folder,
                                   std::string_view label) {
  return locations.below(folder) / (std::string(label) + ".plist");
}

// Named after the launchd label, so both platforms' login start share one name.
std::string autostartEntryName() { return std::string(product::kMenuBarLabel) + ".desktop"; }

}  // namespace

std::string product::updaterSystemdUnit() { return std::string(kUpdaterLabel) + ".service"; }

std::filesystem::path rootedPath(const std::filesystem::path& prefix, std::string_view absolute) {
  return prefix / std::filesystem::path(absolute).relative_path();
}

std::filesystem::path UserFolders::dataFolder() const { return applicationSupport / "VESK Monitoring"; }
std::filesystem::path UserFolders::latestReportFile() const { return dataFolder() / "latest-report.json"; }
std::filesystem::path UserFolders::pendingReportsFolder() const { return dataFolder() / "pending-reports"; }
std::filesystem::path UserFolders::enrollmentFile() const { return dataFolder() / "enrollment.json"; }
std::filesystem::path UserFolders::identityFile() const { return dataFolder() / "identity.json"; }
std::filesystem::path UserFolders::preferencesFile() const {
  return preferences / "VeskMonitoring" / "preferences.json";
}
std::filesystem::path UserFolders::agentStateFile() const {
  return agentState / "VeskMonitoringAgent" / "state.json";
}

std::filesystem::path SystemLocations::applicationBundle() const { return below("/Applications/VeskMonitoring.app"); }
std::filesystem::path SystemLocations::menuBarPropertyList() const {
  return propertyList(*this, "/Library/LaunchAgents", product::kMenuBarLabel);
}
std::filesystem::path SystemLocations::updaterPropertyList() const {
  return propertyList(*this, "/Library/LaunchDaemons", product::kUpdaterLabel);
}

std::filesystem::path SystemLocations::productFolder() const {
  return below("/Library/Application Support/VeskMonitoring");
}
std::filesystem::path SystemLocations::updaterFolder() const { return productFolder() / "Updater"; }
std::filesystem::path SystemLocations::updaterStateFolder() const { return updaterFolder() / "State"; }
std::filesystem::path SystemLocations::updaterLockFile() const { return updaterStateFolder() / "Lock"; }
std::filesystem::path SystemLocations::highestVersionFile() const { return updaterStateFolder() / "HighestVersion"; }
std::filesystem::path SystemLocations::downloadedPackage() const { return updaterStateFolder() / "Download.pkg"; }
std::filesystem::path SystemLocations::installTransactionFolder() const { return updaterStateFolder() / "Transaction"; }
std::filesystem::path SystemLocations::installRecord() const { return installTransactionFolder() / "Install.json"; }
std::filesystem::path SystemLocations::previousApplication() const {
  return installTransactionFolder() / "Previous.app";
}
std::filesystem::path SystemLocations::failedApplication() const { return installTransactionFolder() / "Failed.app"; }

std::filesystem::path UserFolders::autostartEntry() const { return preferences / "autostart" / autostartEntryName(); }
std::filesystem::path SystemLocations::installedApplicationExecutable() const {
  return below("/usr/lib/vesk-monitoring/VeskMonitoring");
}
std::filesystem::path SystemLocations::systemAutostartEntry() const {
  return below("/etc/xdg/autostart") / autostartEntryName();
}
std::filesystem::path SystemLocations::uninstallHelper() const {
  return below("/usr/lib/vesk-monitoring/uninstall-helper");
}

}  // namespace vesk
