#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/state_store.h"
#include "common/clock.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// Facts the kernel panic and application crash checks rely on. A platform
// source gathers them; the checks below judge them identically everywhere.

// One kernel panic report: its name (last path component) and when it was
// last modified.
struct PanicEntry {
  std::string name;
  std::chrono::system_clock::time_point modifiedAt;
};

struct PanicFacts {
  // In listing order: the folders in their fixed order, then each folder's
  // entries. Entries without a modification time are already left out.
  std::vector<PanicEntry> entries;
  // At least one of the folders the panics are looked for in is readable.
  bool anyFolderReadable = false;
};

// One qualifying application crash report.
struct CrashReport {
  std::string name;      // trimmed, at most 120 user-perceived characters
  std::string bundleID;  // trimmed, at most 180; empty when unknown
  std::chrono::system_clock::time_point date;

  friend bool operator==(const CrashReport&, const CrashReport&) = default;
};

// Where a platform finds its panic and crash reports.
class CrashReportSource {
 public:
  virtual ~CrashReportSource() = default;
  virtual PanicFacts panicReports() = 0;
  // The application crash reports dated at or after `cutoff`, in the order
  // they were met; nothing when no place that holds them was readable.
  virtual std::optional<std::vector<CrashReport>> crashReports(
      std::chrono::system_clock::time_point cutoff) = 0;
};

// "system.kernel_panic": panics not reported by an earlier run. Reads and
// writes kernelPanicSeen and kernelPanicInitialScanDone on every call.
Check kernelPanicCheck(CrashReportSource& source, StateStore& state, const Clock& clock);

// "applications.crashes": applications that crashed more than once in the
// last 24 hours. Keeps no state.
Check appCrashesCheck(CrashReportSource& source, const Clock& clock);

inline constexpr std::size_t kCrashNameLimit = 120;
inline constexpr std::size_t kCrashBundleIDLimit = 180;

// A CrashReport from what a report says about the application: the name
// (nothing gives "Unknown app") and identifier are trimmed of white space
// and line breaks and cut to their limits.
CrashReport makeCrashReport(std::optional<std::string_view> name, std::optional<std::string_view> bundleID,
                            std::chrono::system_clock::time_point date);

}  // namespace vesk
