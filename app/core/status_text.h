#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/date_format.h"
#include "app/core/run_state.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// Each word of `text` (words are separated by ASCII white space) with its
// first character upper case and the rest lower case. Only A to Z and a to z
// change case; every other byte, UTF-8 sequences included, is kept as it is,
// so valid UTF-8 stays valid.
std::string capitalizeWords(std::string_view text);

// A check's name for a person: its id with "_" read as a space,
// capitalised word by word.
std::string checkName(const Check& check);

// A check's heading: its name, then " · " and its summary.
std::string checkTitle(const Check& check);

// The longer account of the newest report for the settings window: when it
// was checked, each check with its metrics in key order, then the
// web-reporting and error sentences. Lines are joined with "\n".
std::string composeStatusText(const std::optional<MonitoringReport>& report, const RunState& state,
                              const DateFormatter& formatDate);

}  // namespace vesk
