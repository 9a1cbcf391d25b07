#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

// Where the product's programs keep and find their files, and the names
// launchd and the keychain know them by. Nothing else spells these out, so
// the agent, the application and the updater agree by construction.

namespace product {
// launchd labels of the application's per-user agent and of the updater.
inline constexpr std::string_view kMenuBarLabel = "kelmora.monitoring.menu-bar";
inline constexpr std::string_view kUpdaterLabel = "kelmora.monitoring.updater";
// The keychain item holding the device identity.
inline constexpr std::string_view kKeychainService = "kelmora.monitoring.reporting";
inline constexpr std::string_view kKeychainAccount = "device";
// Linux: the systemd unit that runs the updater, named after its launchd label.
std::string updaterSystemdUnit();
}  // namespace product

// An absolute location such as "/Library/..." below `prefix`.
std::filesystem::path rootedPath(const std::filesystem::path& prefix, std::string_view absolute);

// One user's folders, named as the build host names them: the shipped
// programs use currentUserFolders(); tests point them at temporary trees.
struct UserFolders {
  std::filesystem::path home;
  // ~/Library/Application Support on macOS, $XDG_DATA_HOME (~/.local/share)
  // on Linux.
  std::filesystem::path applicationSupport;
  // ~/Library/Preferences on macOS, $XDG_CONFIG_HOME (~/.config) on Linux.
  std::filesystem::path preferences;
  // Where the agent keeps its check state: ~/Library/Preferences on macOS,
  // $XDG_STATE_HOME (~/.local/state) on Linux.
  std::filesystem::path agentState;

  // "VESK Monitoring": the data folder the agent and the application share.
  std::filesystem::path dataFolder() const;
  std::filesystem::path latestReportFile() const;
  std::filesystem::path pendingReportsFolder() const;
  std::filesystem::path enrollmentFile() const;
  // The device identity where no keychain service is reachable.
  std::filesystem::path identityFile() const;
  // The application's preference file.
  std::filesystem::path preferencesFile() const;
  // The agent's check state.
  std::filesystem::path agentStateFile() const;

  // Linux: the per-user XDG autostart entry ($XDG_CONFIG_HOME/autostart) an
  // older version wrote, named as the system-wide one.
  std::filesystem::path autostartEntry() const;
};

// The folders of the effective user of this process, by the rules of the
// platform this is built for (product_paths_linux.cpp, product_paths_apple.cpp).
UserFolders currentUserFolders();

// The macOS layout below `home`.
UserFolders macosUserFolders(const std::filesystem::path& home);

// The product's system-wide locations below `root`: "/" in the product, a
// temporary tree in tests.
struct SystemLocations {
  std::filesystem::path root = "/";

  // Any fixed location, such as "/dev/console", below `root`.
  std::filesystem::path below(std::string_view absolute) const { return rootedPath(root, absolute); }

  std::filesystem::path applicationBundle() const;
  std::filesystem::path menuBarPropertyList() const;
  std::filesystem::path updaterPropertyList() const;

  // "/Library/Application Support/VeskMonitoring" and the updater's files in it.
  std::filesystem::path productFolder() const;
  std::filesystem::path updaterFolder() const;
  std::filesystem::path updaterStateFolder() const;
  std::filesystem::path updaterLockFile() const;
  std::filesystem::path highestVersionFile() const;
  std::filesystem::path downloadedPackage() const;
  std::filesystem::path installTransactionFolder() const;
  std::filesystem::path installRecord() const;
  std::filesystem::path previousApplication() const;
  std::filesystem::path failedApplication() const;

  // Linux: the installed application's executable (the agent lies beside
  // it) and the system-wide XDG autostart entry that starts it at login.
  std::filesystem::path installedApplicationExecutable() const;
  std::filesystem::path systemAutostartEntry() const;
  // Linux: the package's removal helper, which the uninstaller runs as root.
  std::filesystem::path uninstallHelper() const;
};

}  // namespace vesk
