#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/report/monitoring_report.h"

namespace vesk {

// A report from further in the future than this (clock skew), or older than
// kStaleAfter, says nothing about the Mac now. The bounds themselves are fresh.
inline constexpr std::chrono::seconds kFutureTolerance{300};
inline constexpr std::chrono::seconds kStaleAfter{5400};

// The status menu's one-line verdict on a report at `now`, first match wins:
// stale, a failing check ("error", or "critical"), a "warning" check, an
// "unknown" check. Nothing when every check passed or there are none.
// Statuses compare exactly, case included.
std::optional<std::string> overallStatusLine(const MonitoringReport& report,
                                             std::chrono::system_clock::time_point now);

}  // namespace vesk
