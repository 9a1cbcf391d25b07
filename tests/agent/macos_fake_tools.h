#pragma once

#include <string>

#include "agent/paths.h"

namespace vesk::test {

// Where the macOS sources find their tools in the tests: below a prefix
// where nothing exists, so every call goes to a fake tool runner.
inline const std::string kMacToolRoot = "/fake-root";
inline const std::string kMacSwVers = kMacToolRoot + "/usr/bin/sw_vers";
inline const std::string kMacSystemProfiler = kMacToolRoot + "/usr/sbin/system_profiler";
inline const std::string kMacSysctl = kMacToolRoot + "/usr/sbin/sysctl";
inline const std::string kMacScutil = kMacToolRoot + "/usr/sbin/scutil";
inline const std::string kMacIoreg = kMacToolRoot + "/usr/sbin/ioreg";

inline const std::string kAppleSiliconHardware = "macos/system_profiler/SPHardwareDataType_apple_silicon.json";

inline Paths macToolPaths() {
  Paths paths;
  paths.toolRoot = kMacToolRoot;
  return paths;
}

}  // namespace vesk::test
