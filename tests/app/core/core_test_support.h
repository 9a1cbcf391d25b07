#pragma once

#include <chrono>
#include <string>

#include "app/core/date_format.h"
#include "common/iso8601.h"
#include "common/report/monitoring_report.h"

namespace vesk::test {

inline const std::chrono::system_clock::time_point kReportTime =
    std::chrono::sys_days{std::chrono::May / 1 / 2024} + std::chrono::hours{10} + std::chrono::minutes{20};

// Stands in for the locale's formatter, so tests see exactly which time was shown.
inline const DateFormatter kFixedFormatter = [](std::chrono::system_clock::time_point time) {
  return "<" + formatUtcSeconds(time) + ">";
};

}  // namespace vesk::test
