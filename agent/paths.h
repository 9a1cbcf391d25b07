#pragma once

#include <filesystem>
#include <string_view>

namespace vesk {

// Every place the agent reads or writes. The shipped agent uses the real
// locations (see defaultPaths in platform.h); tests point `root`, `toolRoot`
// and the per-user folders at temporary trees.
struct Paths {
  // Prefix of system locations: /proc, /sys, /etc, /run, /var, /dev,
  // /Library, /Applications.
  std::filesystem::path root = "/";
  // Prefix of the absolute tool paths (/usr/bin/sw_vers...).
  std::filesystem::path toolRoot = "/";
  // The user's home folder.
  std::filesystem::path home;
  // The per-user application-support folder: ~/Library/Application Support
  // on macOS, $XDG_DATA_HOME (~/.local/share) on Linux.
  std::filesystem::path applicationSupport;
  // Where the agent keeps its check state: ~/Library/Preferences on macOS,
  // $XDG_STATE_HOME (~/.local/state) on Linux.
  std::filesystem::path stateHome;

  // A system location such as "/proc/meminfo", below `root`.
  std::filesystem::path system(std::string_view absolute) const;
  // A tool such as "/usr/bin/sw_vers", below `toolRoot`.
  std::filesystem::path tool(std::string_view absolute) const;

  std::filesystem::path reportFolder() const { return applicationSupport / "VESK Monitoring"; }
  std::filesystem::path reportFile() const { return reportFolder() / "latest-report.json"; }
  std::filesystem::path stateFile() const { return stateHome / "VeskMonitoringAgent" / "state.json"; }
};

}  // namespace vesk
