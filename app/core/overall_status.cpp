#include "app/core/overall_status.h"

#include <algorithm>
#include <string_view>

namespace vesk {
namespace {

// How bad one status is; 0 for "ok" and anything unexpected. The agent
// writes "error" for a failing check; "critical" is read the same way.
int severity(std::string_view status) {
  if (status == kStatusError || status == "critical") return 3;
  if (status == kStatusWarning) return 2;
  if (status == kStatusUnknown) return 1;
  return 0;
}

}  // namespace

std::optional<std::string> overallStatusLine(const MonitoringReport& report,
                                             std::chrono::system_clock::time_point now) {
  const auto age = now - report.collectedAt;
  if (age < -kFutureTolerance || age > kStaleAfter) return "Status unknown — report is stale";

  int worst = 0;
  for (const Check& check : report.checks) worst = std::max(worst, severity(check.status));
  switch (worst) {
    case 3: return "Critical issue detected";
    case 2: return "Warning detected";
    case 1: return "Some checks are unavailable";
    default: return std::nullopt;
  }
}

}  // namespace vesk
