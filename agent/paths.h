#pragma once

#include <filesystem>
#include <string_view>

#include "common/product_paths.h"

namespace vesk {

// Every place the agent reads or writes. The shipped agent uses the real
// locations (defaultPaths); tests point `root`, `toolRoot`, `home` and the
// per-user folders at temporary trees.
struct Paths {
  // Prefix of system locations: /proc, /sys, /etc, /run, /var, /dev,
  // /Library, /Applications.
  std::filesystem::path root = "/";
  // Prefix of the absolute tool paths (/usr/bin/sw_vers...).
  std::filesystem::path toolRoot = "/";
  // Prefix of the home-relative folders the checks read
  // (~/Library/Logs/DiagnosticReports, ~/Applications).
  std::filesystem::path home;
  // Where the agent writes its report and keeps its check state.
  UserFolders user;

  // A system location such as "/proc/meminfo", below `root`.
  std::filesystem::path system(std::string_view absolute) const { return rootedPath(root, absolute); }
  // A tool such as "/usr/bin/sw_vers", below `toolRoot`.
  std::filesystem::path tool(std::string_view absolute) const { return rootedPath(toolRoot, absolute); }
  // The product's own system locations below `root`.
  SystemLocations locations() const { return {root}; }

  std::filesystem::path reportFolder() const { return user.dataFolder(); }
  std::filesystem::path reportFile() const { return user.latestReportFile(); }
  std::filesystem::path stateFile() const { return user.agentStateFile(); }
};

// The real locations: the system's root, and the folders of the user running
// the agent by the rules of the platform this is built for, whichever check
// sources it uses.
Paths defaultPaths();

}  // namespace vesk
