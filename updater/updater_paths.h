#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/product_paths.h"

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

// Every place the updater reads or writes, and where its tools are: a view
// of the product's system locations. The shipped daemon uses the fixed
// locations; tests point `root` and `toolRoot` at temporary trees.
struct UpdaterPaths {
  // Prefix of /Library and /Applications.
  std::filesystem::path root = "/";
  // Prefix of the absolute tool paths.
  std::filesystem::path toolRoot = "/";
  // The owner every folder of the updater must have: root.
  uid_t owner = 0;

  SystemLocations locations() const { return {root}; }
  // A fixed location such as "/Applications/VeskMonitoring.app", below `root`.
  std::filesystem::path system(std::string_view absolute) const { return locations().below(absolute); }
  // A tool such as "/usr/sbin/pkgutil", below `toolRoot`.
  std::string tool(std::string_view absolute) const { return rootedPath(toolRoot, absolute).string(); }

  std::filesystem::path productFolder() const { return locations().productFolder(); }
  std::filesystem::path directory() const { return locations().updaterFolder(); }
  std::filesystem::path state() const { return locations().updaterStateFolder(); }
  std::filesystem::path lockFile() const { return locations().updaterLockFile(); }
  std::filesystem::path highestVersionFile() const { return locations().highestVersionFile(); }
  std::filesystem::path downloadedPackage() const { return locations().downloadedPackage(); }
  std::filesystem::path transaction() const { return locations().installTransactionFolder(); }
  std::filesystem::path installRecord() const { return locations().installRecord(); }
  std::filesystem::path backup() const { return locations().previousApplication(); }
  std::filesystem::path failedApp() const { return locations().failedApplication(); }
  std::filesystem::path app() const { return locations().applicationBundle(); }
  std::filesystem::path daemonPropertyList() const { return locations().updaterPropertyList(); }
  std::filesystem::path menuBarPropertyList() const { return locations().menuBarPropertyList(); }
};

}  // namespace vesk
