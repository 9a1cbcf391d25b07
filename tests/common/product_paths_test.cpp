#include "common/product_paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::function<fs::path()> actual;
  fs::path want;
};

TEST(ProductPathsTest, MacosUserFoldersLieInLibrary) {
  const UserFolders folders = macosUserFolders("/Users/alex");
  const Case cases[] = {
      {"home", [&] { return folders.home; }, "/Users/alex"},
      // The agent writes here and the application reads from here.
      {"latest report", [&] { return folders.latestReportFile(); },
       "/Users/alex/Library/Application Support/VESK Monitoring/latest-report.json"},
      {"report queue", [&] { return folders.pendingReportsFolder(); },
       "/Users/alex/Library/Application Support/VESK Monitoring/pending-reports"},
      {"enrolment file", [&] { return folders.enrollmentFile(); },
       "/Users/alex/Library/Application Support/VESK Monitoring/enrollment.json"},
      {"preferences", [&] { return folders.preferencesFile(); },
       "/Users/alex/Library/Preferences/VeskMonitoring/preferences.json"},
      {"agent state", [&] { return folders.agentStateFile(); },
       "/Users/alex/Library/Preferences/VeskMonitoringAgent/state.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual(), c.want) << c.name;
}

TEST(ProductPathsTest, SystemLocationsLieBelowTheRoot) {
  const SystemLocations real;
  const SystemLocations rooted{"/tmp/root"};
  const Case cases[] = {
      {"application", [&] { return real.applicationBundle(); }, "/Applications/VeskMonitoring.app"},
      {"menu-bar agent", [&] { return real.menuBarPropertyList(); },
       "/Library/LaunchAgents/kelmora.monitoring.menu-bar.plist"},
      {"updater daemon", [&] { return real.updaterPropertyList(); },
       "/Library/LaunchDaemons/kelmora.monitoring.updater.plist"},
      {"updater folder", [&] { return real.updaterFolder(); },
       "/Library/Application Support/VeskMonitoring/Updater"},
      {"lock", [&] { return real.updaterLockFile(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/Lock"},
      {"highest version", [&] { return real.highestVersionFile(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/HighestVersion"},
      {"download", [&] { return real.downloadedPackage(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/Download.pkg"},
      {"install record", [&] { return real.installRecord(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/Transaction/Install.json"},
      {"previous application", [&] { return real.previousApplication(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/Transaction/Previous.app"},
      {"failed application", [&] { return real.failedApplication(); },
       "/Library/Application Support/VeskMonitoring/Updater/State/Transaction/Failed.app"},
      // The Linux package's layout.
      {"linux application", [&] { return real.installedApplicationExecutable(); },
       "/usr/lib/vesk-monitoring/VeskMonitoring"},
      {"linux autostart", [&] { return real.systemAutostartEntry(); },
       "/etc/xdg/autostart/kelmora.monitoring.menu-bar.desktop"},
      {"linux removal helper", [&] { return real.uninstallHelper(); }, "/usr/lib/vesk-monitoring/uninstall-helper"},
      // Tests move every location below a temporary root.
      {"rooted application", [&] { return rooted.applicationBundle(); },
       "/tmp/root/Applications/VeskMonitoring.app"},
      {"rooted state", [&] { return rooted.updaterStateFolder(); },
       "/tmp/root/Library/Application Support/VeskMonitoring/Updater/State"},
      {"rooted autostart", [&] { return rooted.systemAutostartEntry(); },
       "/tmp/root/etc/xdg/autostart/kelmora.monitoring.menu-bar.desktop"},
      {"rooted console", [&] { return rooted.below("/dev/console"); }, "/tmp/root/dev/console"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual(), c.want) << c.name;
}

}  // namespace
}  // namespace vesk
