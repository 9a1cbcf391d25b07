#include "app/core/status_alert.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "app/core/overall_status.h"
#include "app/core/status_text.h"

namespace vesk {
namespace {

constexpr std::string_view kProductName = "VeskMonitoring";
// A notification is a glance: past this many names the rest are counted.
constexpr std::size_t kMostNamedChecks = 3;

// The overall status lines from harmless to worst, with the check statuses
// that give each one (staleness comes from the clock, not from a check).
struct LineRank {
  std::string_view line;
  std::vector<std::string_view> causes;
};
const std::array<LineRank, 4> kLineRanks = {{
    {"Some checks are unavailable", {kStatusUnknown}},
    {"Status unknown — report is stale", {}},
    {"Warning detected", {kStatusWarning}},
    {"Critical issue detected", {kStatusError, "critical"}},
}};
constexpr std::size_t kFirstAttentionRank = 3;  // "Warning detected"

// 0 for no line (or one this table does not know), then 1 up.
std::size_t rankOf(const std::optional<std::string>& line) {
  if (!line) return 0;
  for (std::size_t i = 0; i < kLineRanks.size(); ++i) {
    if (kLineRanks[i].line == *line) return i + 1;
  }
  return 0;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  const std::size_t named = std::min(names.size(), kMostNamedChecks);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  if (names.size() > named) text += " and " + std::to_string(names.size() - named) + " more";
  return text;
}

std::string causingChecks(const MonitoringReport& report, const std::vector<std::string_view>& causes) {
  std::vector<std::string> names;
  for (const Check& check : report.checks) {
    if (std::find(causes.begin(), causes.end(), check.status) != causes.end()) names.push_back(checkName(check));
  }
  return joinedNames(names);
}

}  // namespace

std::optional<std::string> shownStatusLine(const StatusMenuInputs& inputs) {
  if (!inputs.state.monitoringReady || !inputs.report) return std::nullopt;
  return overallStatusLine(*inputs.report, inputs.now);
}

StatusIconLook statusIconLook(const std::optional<std::string>& line) {
  if (rankOf(line) < kFirstAttentionRank) return {false, std::string(kProductName)};
  return {true, std::string(kProductName) + ": " + *line};
}

std::optional<StatusAlert> statusAlert(const std::optional<std::string>& previous,
                                       const std::optional<std::string>& current, const MonitoringReport& report,
                                       const DateFormatter& formatDate) {
  const std::size_t rank = rankOf(current);
  if (rank <= rankOf(previous)) return std::nullopt;
  const LineRank& kind = kLineRanks[rank - 1];
  if (kind.causes.empty()) {
    return StatusAlert{*current, "The last report was collected " + formatDate(report.collectedAt) + "."};
  }
  return StatusAlert{*current, causingChecks(report, kind.causes)};
}

std::optional<std::chrono::system_clock::time_point> nextStatusLineChange(const MonitoringReport& report,
                                                                         std::chrono::system_clock::time_point now) {
  const auto freshFrom = report.collectedAt - kFutureTolerance;
  // Both bounds are still fresh, so the line turns stale just after the last one.
  const auto staleFrom = report.collectedAt + kStaleAfter + std::chrono::system_clock::duration{1};
  if (now < freshFrom) return freshFrom;
  if (now < staleFrom) return staleFrom;
  return std::nullopt;
}

}  // namespace vesk
