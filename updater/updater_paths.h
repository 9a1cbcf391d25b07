#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

// The system tools the updater starts, by absolute path.
namespace updater_tools {
inline constexpr std::string_view kPkgutil = "/usr/sbin/pkgutil";
inline constexpr std::string_view kSpctl = "/usr/sbin/spctl";
inline constexpr std::string_view kCodesign = "/usr/bin/codesign";
inline constexpr std::string_view kDitto = "/usr/bin/ditto";
inline constexpr std::string_view kInstaller = "/usr/sbin/installer";
inline constexpr std::string_view kLaunchctl = "/bin/launchctl";
inline constexpr std::string_view kStat = "/usr/bin/stat";
}  // namespace updater_tools

// Every place the updater reads or writes, and where its tools are. The
// shipped daemon uses the fixed locations; tests point `root` and
// `toolRoot` at temporary trees.
struct UpdaterPaths {
  // Prefix of /Library and /Applications.
  std::filesystem::path root = "/";
  // Prefix of the absolute tool paths.
  std::filesystem::path toolRoot = "/";
  // The owner every folder of the updater must have: root.
  uid_t owner = 0;

  // A fixed location such as "/Applications/VeskMonitoring.app", below `root`.
  std::filesystem::path system(std::string_view absolute) const;
  // A tool such as "/usr/sbin/pkgutil", below `toolRoot`.
  std::string tool(std::string_view absolute) const;

  std::filesystem::path productFolder() const { return system("/Library/Application Support/VeskMonitoring"); }
  std::filesystem::path directory() const { return productFolder() / "Updater"; }
  std::filesystem::path state() const { return directory() / "State"; }
  std::filesystem::path lockFile() const { return state() / "Lock"; }
  std::filesystem::path highestVersionFile() const { return state() / "HighestVersion"; }
  std::filesystem::path downloadedPackage() const { return state() / "Download.pkg"; }
  std::filesystem::path transaction() const { return state() / "Transaction"; }
  std::filesystem::path installRecord() const { return transaction() / "Install.json"; }
  std::filesystem::path backup() const { return transaction() / "Previous.app"; }
  std::filesystem::path failedApp() const { return transaction() / "Failed.app"; }
  std::filesystem::path app() const { return system("/Applications/VeskMonitoring.app"); }
  std::filesystem::path daemonPropertyList() const {
    return system("/Library/LaunchDaemons/kelmora.monitoring.updater.plist");
  }
  std::filesystem::path menuBarPropertyList() const {
    return system("/Library/LaunchAgents/kelmora.monitoring.menu-bar.plist");
  }
};

}  // namespace vesk
