#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/core/date_format.h"
#include "app/core/status_menu.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// The overall status line exactly when the menu shows one: while ready and
// with a report.
std::optional<std::string> shownStatusLine(const StatusMenuInputs& inputs);

// How the menu-bar icon looks for a status line: a badge and the line in
// the tool tip while something needs the user's attention (a warning or a
// critical issue); the plain icon and the product's name otherwise.
struct StatusIconLook {
  bool badged = false;
  std::string toolTip;

  friend bool operator==(const StatusIconLook&, const StatusIconLook&) = default;
};
StatusIconLook statusIconLook(const std::optional<std::string>& line);

// A desktop notification: the status line and what caused it.
struct StatusAlert {
  std::string title;
  std::string body;

  friend bool operator==(const StatusAlert&, const StatusAlert&) = default;
};

// The notification for going from `previous` to `current` (lines of
// `report`), only when things got worse: staying the same or improving says
// nothing, so the user hears of each worsening once. The body names the
// checks behind the line, or for a stale report when it was collected.
std::optional<StatusAlert> statusAlert(const std::optional<std::string>& previous,
                                       const std::optional<std::string>& current, const MonitoringReport& report,
                                       const DateFormatter& formatDate);

// The first moment after `now` at which the report's overall status line
// changes with time alone: a fresh report turning stale, or one from the
// future becoming fresh. Nothing once it is stale for good.
std::optional<std::chrono::system_clock::time_point> nextStatusLineChange(const MonitoringReport& report,
                                                                         std::chrono::system_clock::time_point now);

}  // namespace vesk
