#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/reporting/identity.h"
#include "common/atomic_file.h"
#include "common/expected.h"
#include "common/platform_error.h"

namespace vesk {

// A device queue holds at most this many report files, set-aside ones
// included.
inline constexpr std::size_t kQueueLimit = 168;
// Larger queued files are set aside and never sent.
inline constexpr std::size_t kLargestReportBytes = 262'144;

// Texts of the refusal markers.
inline constexpr std::string_view kInvalidLocalReport = "Invalid local report";
std::string serverRejectionText(int status);

template <typename T>
using QueueResult = Expected<T, PlatformError>;

// The folders of reports waiting to be uploaded: "pending-reports" holds
// one folder per device, named by its upper-case deviceId; each report file
// is named "<collectedAt>-<REPORTID>.json" so that names sort in collection
// order. A report with a "<name>.rejected" marker beside it is set aside
// for good. A queue folder or the root that is a symbolic link, not a
// folder, or owned by another user is refused, never followed.
class ReportQueue {
 public:
  // How files are written; tests substitute a failing writer.
  using WriteFile = std::error_code (*)(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

  explicit ReportQueue(std::filesystem::path pendingReportsFolder, WriteFile writeFile = replaceFileAtomically)
      : root_(std::move(pendingReportsFolder)), writeFile_(writeFile) {}

  const std::filesystem::path& pendingReportsFolder() const { return root_; }
  std::filesystem::path queueFolder(const Identity& identity) const;

  // Creates the device queue and any missing parent with mode 0700.
  QueueResult<void> createQueueFolder(const std::filesystem::path& folder) const;

  // Queues one report's bytes unchanged. True when the report is queued
  // afterwards (now or before), false when the queue is full; a decoding
  // error when the bytes are not a report.
  QueueResult<bool> enqueue(std::string_view report, const std::filesystem::path& folder) const;

  // Every report file, oldest first: hidden entries and names whose
  // extension is not exactly "json" are left out.
  QueueResult<std::vector<std::filesystem::path>> queuedReports(const std::filesystem::path& folder) const;

  // Deletes the temporary files of writes that never finished: a process
  // killed between writing a report or marker and renaming it leaves one,
  // and nothing else would ever remove it. Only for a moment when no write
  // of this queue is under way, such as the start of a run. Best effort.
  void removeStaleTemporaries(const std::filesystem::path& folder) const;

  static std::filesystem::path rejectedMarker(const std::filesystem::path& file);
  bool isSetAside(const std::filesystem::path& file) const;
  QueueResult<void> setAside(const std::filesystem::path& file, std::string_view reason) const;

  // A queued file's bytes; nothing when it holds more than
  // kLargestReportBytes or is not a regular file.
  QueueResult<std::optional<std::string>> read(const std::filesystem::path& file) const;
  // Deletes an uploaded report; one already gone counts as deleted.
  QueueResult<void> remove(const std::filesystem::path& file) const;

 private:
  std::filesystem::path root_;
  WriteFile writeFile_;
};

}  // namespace vesk
