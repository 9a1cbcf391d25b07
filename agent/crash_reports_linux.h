#pragma once

#include <chrono>
#include <cstdint>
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

// What lstat or fstat tells of a crash folder's entry.
struct EntryFacts {
  enum class Kind { directory, regularFile, other } kind = Kind::other;  // a link is "other"
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;  // permission bits
  std::uint64_t links = 0;
};

// kdump-tools writes its dump folders as root; /var/crash is writable by
// everyone, so a folder of the same name made by anyone else is no panic.
// A dump folder counts when it is a real directory (no link) owned by
// `systemOwner` (the owner of the system's root folder: root on a real
// machine) that neither group nor others may write.
bool isTrustedKdumpFolder(const EntryFacts& entry, std::uint32_t systemOwner);

// apport writes a report into /var/crash named after the crashed program and
// the crashing user's id ("_usr_bin_foo.1000.crash") and hands it to that
// user (mode 0640, group whoopsie or root) so they may read and remove it.
// As anyone can drop a file there, a report counts only when:
//  - it is a regular file with one link that neither group nor others may
//    write (else someone besides its owner may have written it), and
//  - its owner is the user whose id its name ends in, or `systemOwner`.
// A user can thus plant only reports of their own crashes, which they can
// cause for real any time by crashing a program they run; never one charged
// to another user or to the system.
bool isTrustedApportReport(std::string_view name, const EntryFacts& entry, std::uint32_t systemOwner);

// systemd-coredump's journal entries are written by its own service
// (systemd-coredump@….service, a unit no user can enter, whichever user it
// then switches to) or, where it handles a crash itself, by the kernel's
// helper running as root.
// MESSAGE_ID is set by whoever writes the entry, so it only selects; the
// fields the journal sets itself decide. `unit` is _SYSTEMD_UNIT, `uid` _UID.
bool isTrustedCoredumpEntry(std::string_view unit, std::string_view uid);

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
// such objects, or not written by systemd-coredump itself
// (isTrustedCoredumpEntry), are skipped.
std::vector<CrashReport> parseJournalCoredumps(std::string_view text);
// An apport report of an application crash ("ProblemType: Crash"), named
// after its ExecutablePath; `modifiedAt` is the file's modification time.
std::optional<CrashReport> parseApportReport(std::string_view text,
                                             std::chrono::system_clock::time_point modifiedAt);

// The slice systemd puts systemd-coredump's service instances in, as the
// journal records it (_SYSTEMD_SLICE, set by the journal from the sender's
// control group). coredumpctl selects by MESSAGE_ID alone, which any sender
// may set, so its query is narrowed to this slice; entries it leaves out
// (a coredump handled before the service existed) fall to the journal query.
inline constexpr std::string_view kCoredumpSlice = "system-systemd\\x2dcoredump.slice";

// The arguments of the two coredump queries for crashes since `cutoff`.
std::vector<std::string> coredumpctlArguments(std::chrono::system_clock::time_point cutoff);
std::vector<std::string> journalCoredumpArguments(std::chrono::system_clock::time_point cutoff);

}  // namespace linux_crash
}  // namespace vesk
