#include "app/core/overall_status.h"

#include <algorithm>
#include <string_view>

namespace vesk {
namespace {

// Ordered from harmless to worst.
enum class Severity { none, unavailable, warning, critical };

// "ok" and anything unexpected are harmless. The agent writes "error" for a
// failing check, so it counts as critical, as "critical" itself does.
Severity severityOf(std::string_view status) {
  if (status == kStatusError || status == "critical") return Severity::critical;
  if (status == kStatusWarning) return Severity::warning;
  if (status == kStatusUnknown) return Severity::unavailable;
  return Severity::none;
}

}  // namespace

std::optional<std::string> overallStatusLine(const MonitoringReport& report,
                                             std::chrono::system_clock::time_point now) {
  const auto age = now - report.collectedAt;
  if (age < -kFutureTolerance || age > kStaleAfter) return "Status unknown — report is stale";

  Severity worst = Severity::none;
  for (const Check& check : report.checks) worst = std::max(worst, severityOf(check.status));
  switch (worst) {
    case Severity::critical:
      return "Critical issue detected";
    case Severity::warning:
      return "Warning detected";
    case Severity::unavailable:
      return "Some checks are unavailable";
    case Severity::none:
      break;
  }
  return std::nullopt;
}

}  // namespace vesk
