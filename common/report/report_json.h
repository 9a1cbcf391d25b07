#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/report/monitoring_report.h"

namespace vesk {

// The report's exact pretty form: members sorted by key, two-space indent,
// " : " between key and value, every "/" escaped, non-ASCII written as raw
// UTF-8 (invalid bytes become U+FFFD), no trailing line feed. "collectedAt"
// is written in whole seconds.
std::string encodeReport(const MonitoringReport& report);

// Strict reader: required keys and types, whole-second "collectedAt" only,
// unknown keys ignored. Nothing when the document does not decode.
std::optional<MonitoringReport> decodeReport(std::string_view json);

}  // namespace vesk
