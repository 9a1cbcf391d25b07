#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "common/product_paths.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// A report is a few kilobytes; a file beyond this is not one.
inline constexpr std::size_t kMaxLocalReportBytes = 1024 * 1024;

// The report in `file`. Nothing when the file is missing, unreadable, not a
// regular file, larger than kMaxLocalReportBytes, not UTF-8 or not a report:
// the menu then reads "Never" and no cause is shown.
std::optional<MonitoringReport> readLocalReport(const std::filesystem::path& file);

// The newest report the agent left for this user (latest-report.json).
std::optional<MonitoringReport> readLatestReport(const UserFolders& folders);

}  // namespace vesk
