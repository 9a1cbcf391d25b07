#pragma once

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
// clock, its own state between runs, and the processor architecture the
// agent was built for ("x86_64", "arm64").
struct CheckContext {
  const Paths& paths;
  ToolRunner& tools;
  const Clock& clock;
  StateStore& state;
  CheckSources& sources;
  std::string_view architecture;
};

// Runs the fifteen checks one after the other, in the order they appear in
// the report. A check that throws reports "unknown" with its unavailable
// sentence and the others still run.
std::vector<Check> runChecks(CheckContext& context);

}  // namespace vesk
