#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/crash_reports.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// Where a Linux machine keeps what survives a crash, as absolute system
// paths (resolved below Paths::root). The one place these folders are set.
struct LinuxCrashFolders {
  // kdump's dump folders (KDUMP_COREDIR of kdump-tools, "path" of kdump.conf).
  std::string kdump = "/var/crash";
  // Kernel logs the firmware or RAM kept across the reboot.
  std::string pstore = "/sys/fs/pstore";
  // apport's crash reports.
  std::string apport = "/var/crash";
};

// Panics from kdump folders and pstore dmesg records; application crashes
// from systemd-coredump (coredumpctl, else its journal entries) and apport.
std::unique_ptr<CrashReportSource> makeLinuxCrashReportSource(const Paths& paths, ToolRunner& tools,
                                                              LinuxCrashFolders folders = {});

namespace linux_crash {

// The journal's message id of systemd-coredump's entries.
inline constexpr std::string_view kCoredumpMessageId = "fc2e22bc6ee647b6b90729ab34a250b1";

// A kdump dump folder's name: "YYYYMMDDHHMM" (Debian, Ubuntu) or
// "<host>-YYYY-MM-DD-HH:MM:SS" (Fedora, RHEL).
bool isKdumpFolderName(std::string_view name);
// A pstore record of the kernel log written at an oops or panic:
// "dmesg-<backend>-<id>" (erst, efi, ramoops...). Console and pmsg records,
// which every boot can leave, are not.
bool isPstoreDmesgName(std::string_view name);

// The elements of `coredumpctl --json=short`: "exe" and "time"
// (microseconds since 1970). Nothing unless the text is a JSON array.
std::optional<std::vector<CrashReport>> parseCoredumpctlJson(std::string_view text);
// systemd-coredump entries of `journalctl --output=json`, one object per
// line: COREDUMP_EXE, COREDUMP_COMM, COREDUMP_TIMESTAMP (else
// __REALTIME_TIMESTAMP), microseconds as decimal strings. Lines that are not
// such objects are skipped.
std::vector<CrashReport> parseJournalCoredumps(std::string_view text);
// An apport report of an application crash ("ProblemType: Crash"), named
// after its ExecutablePath; `modifiedAt` is the file's modification time.
std::optional<CrashReport> parseApportReport(std::string_view text,
                                             std::chrono::system_clock::time_point modifiedAt);

// The arguments of the two coredump queries for crashes since `cutoff`.
std::vector<std::string> coredumpctlArguments(std::chrono::system_clock::time_point cutoff);
std::vector<std::string> journalCoredumpArguments(std::chrono::system_clock::time_point cutoff);

}  // namespace linux_crash
}  // namespace vesk
