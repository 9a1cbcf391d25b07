#pragma once

#include <string_view>

// Every external tool the agent runs, by absolute path. Resolve them through
// Paths::tool so tests can substitute stand-ins.
namespace vesk::tools {

// macOS
inline constexpr std::string_view kSwVers = "/usr/bin/sw_vers";
inline constexpr std::string_view kSystemProfiler = "/usr/sbin/system_profiler";
inline constexpr std::string_view kIoreg = "/usr/sbin/ioreg";
inline constexpr std::string_view kDiskutil = "/usr/sbin/diskutil";
inline constexpr std::string_view kLog = "/usr/bin/log";
inline constexpr std::string_view kMemoryPressure = "/usr/bin/memory_pressure";
inline constexpr std::string_view kVmStat = "/usr/bin/vm_stat";
inline constexpr std::string_view kFdesetup = "/usr/bin/fdesetup";
inline constexpr std::string_view kRoute = "/sbin/route";
// Stand-ins for native Apple interfaces when the macOS sources are built on
// another POSIX host (kernel parameters, computer name).
inline constexpr std::string_view kSysctl = "/usr/sbin/sysctl";
inline constexpr std::string_view kScutil = "/usr/sbin/scutil";

}  // namespace vesk::tools
