#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "agent/check_sources.h"
#include "agent/paths.h"
#include "agent/state_store.h"
#include "agent/tool_runner.h"
#include "common/clock.h"
#include "common/report/monitoring_report.h"

namespace vesk {

// What a check may consult: the machine through its platform sources, the
// clock, and its own state between runs.
struct CheckContext {
  const Paths& paths;
  ToolRunner& tools;
  const Clock& clock;
  StateStore& state;
  CheckSources& sources;
};

struct CheckEntry {
  std::string_view id;
  Check (*run)(CheckContext&);
};

// The fifteen checks in the order they run and appear in the report.
std::span<const CheckEntry> checkTable();

// Runs every check in table order, one after the other.
std::vector<Check> runChecks(CheckContext& context);

}  // namespace vesk
