#pragma once

#include "agent/check_sources.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The sources of the platform this build targets (VESK_CHECK_SOURCES).
CheckSources makeCheckSources(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
