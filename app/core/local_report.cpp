/*
 * Reads a stored monitoring report in two steps, a size-limited file read and then a decode; a
 * failed read ends it before decoding.
 */
#include "app/core/local_report.h"

#include "common/report/report_json.h"
#include "common/small_file.h"

namespace vesk {

std::optional<MonitoringReport> readLocalReport(const std::filesystem::path& file) {
  const auto bytes = readFileUpTo(file, kMaxLocalReportBytes);
  if (!bytes) return std::nullopt;
  return decodeReport(*bytes);
}

std::optional<MonitoringReport> readLatestReport(const UserFolders& folders) {
  return readLocalReport(folders.latestReportFile());
}

}  // namespace vesk
