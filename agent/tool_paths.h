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

// Linux
inline constexpr std::string_view kJournalctl = "/usr/bin/journalctl";
// systemd-coredump's query tool (systemd 251+ prints JSON).
inline constexpr std::string_view kCoredumpctl = "/usr/bin/coredumpctl";
// smartmontools
inline constexpr std::string_view kSmartctl = "/usr/sbin/smartctl";
// Any of these means ClamAV is installed.
inline constexpr std::string_view kClamd = "/usr/sbin/clamd";
inline constexpr std::string_view kClamscan = "/usr/bin/clamscan";
inline constexpr std::string_view kClamonacc = "/usr/sbin/clamonacc";

// Stand-ins for native Apple interfaces when the macOS sources are built on
// another POSIX host (kernel parameters, computer name, hardware ports).
inline constexpr std::string_view kSysctl = "/usr/sbin/sysctl";
inline constexpr std::string_view kScutil = "/usr/sbin/scutil";
inline constexpr std::string_view kNetworksetup = "/usr/sbin/networksetup";

}  // namespace vesk::tools
