#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"

namespace vesk {

// Status vocabulary: the only four values a check writes.
inline constexpr const char* kStatusOk = "ok";
inline constexpr const char* kStatusWarning = "warning";
inline constexpr const char* kStatusError = "error";
inline constexpr const char* kStatusUnknown = "unknown";

// One check's result. Metric values are always text, whatever they represent.
struct Check {
  std::string id;
  std::string status;
  std::string summary;
  std::map<std::string, std::string> metrics;

  friend bool operator==(const Check&, const Check&) = default;
};

// The document one agent run produces.
struct MonitoringReport {
  std::int64_t schemaVersion = 1;
  Uuid reportId;
  std::chrono::system_clock::time_point collectedAt;
  std::optional<std::string> computerName;
  std::vector<Check> checks;

  friend bool operator==(const MonitoringReport&, const MonitoringReport&) = default;
};

}  // namespace vesk
