#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/log_checks.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The two clocks the kernel ring buffer's times are turned into wall-clock
// time with, in microseconds.
struct KernelClock {
  std::int64_t nowMicros = 0;   // wall clock now (since 1970)
  std::int64_t bootMicros = 0;  // wall clock at the kernel's time 0
};
using KernelClockReader = std::function<KernelClock()>;

// Storage errors from the kernel's journal entries of the last hour
// (journalctl, _TRANSPORT=kernel), or from /dev/kmsg when no system journal
// can be read; ClamAV detections ("FOUND") from the journal of the last 30
// days, failing when ClamAV is not installed. Lines are rendered as
// "2024-05-01 08:20:30.123456+0000 kernel: <message>" so the shared logic
// reads their time. `tools` must outlive the source.
std::unique_ptr<LogSource> makeLinuxLogSource(const Paths& paths, ToolRunner& tools);
// The same with the kernel clock supplied (tests).
std::unique_ptr<LogSource> makeLinuxLogSource(const Paths& paths, ToolRunner& tools, KernelClockReader clock);

// Pure pieces of the Linux log source.
namespace linux_logs {

// The journalctl arguments of the two queries.
std::vector<std::string> kernelJournalArguments();
std::vector<std::string> clamavJournalArguments();

// A kernel message about a failing storage device: the unified-log phrases
// ("I/O error", "media error", "NVMe timeout", "device not responding") and
// the Linux kernel's own wording ("medium error", NVMe "QID ... timeout"),
// case-insensitively. "I/O error" covers "blk_update_request: I/O error",
// "print_req_error: I/O error", "I/O error, dev" and "Buffer I/O error".
bool isStorageErrorMessage(std::string_view message);
// A ClamAV detection: the message ends in " FOUND".
bool isClamavDetection(std::string_view message);

// "yyyy-MM-dd HH:mm:ss.ffffff+0000 <identifier>[<pid>]: <message>" (no
// "[<pid>]" when `pid` is empty), written into `out`, the message made valid
// UTF-8 with line breaks turned into spaces. False for a time before 1970
// or past year 9999.
bool renderLogLine(std::int64_t wallMicros, std::string_view identifier, std::string_view pid,
                   std::string_view message, std::string& out);

// One line of `journalctl --output=json`.
struct JournalEntry {
  std::int64_t realtimeMicros = 0;  // __REALTIME_TIMESTAMP
  std::string identifier;           // SYSLOG_IDENTIFIER, else _COMM
  std::string pid;                  // _PID, may be empty
  std::string message;              // MESSAGE, bytes as journald stored them
  // Set by the journal itself from the sender's process, never by the
  // sender: _EXE and _SYSTEMD_UNIT, each may be empty.
  std::string executable;
  std::string unit;
};
// Nothing for a line that is not a JSON object with a time and a message.
// A MESSAGE that is not UTF-8 comes as an array of byte values; a field
// given more than once as an array of its values (the first is used);
// anything nested deeper is no field the journal prints.
std::optional<JournalEntry> parseJournalEntry(std::string_view line);

// An entry ClamAV itself wrote: from its daemon's or its on-access
// scanner's service, or from its installed programs. SYSLOG_IDENTIFIER and
// _COMM are the sender's to choose (`logger -t clamd`, a renamed process),
// so they never decide.
bool isTrustedClamavEntry(const JournalEntry& entry);

// One record of /dev/kmsg: "<prefix>,<seq>,<usec>,<flags>[,...];<text>".
struct KmsgRecord {
  int facility = 0;              // prefix / 8; 0 is the kernel itself
  std::int64_t monotonicMicros = 0;
  std::string_view message;
};
// Nothing for a continuation line (" KEY=value") or a malformed record.
std::optional<KmsgRecord> parseKmsgRecord(std::string_view line);

}  // namespace linux_logs
}  // namespace vesk
