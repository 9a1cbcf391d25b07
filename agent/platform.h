#pragma once

#include <memory>

#include "agent/check_sources.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The sources of the platform this build targets (VESK_CHECK_SOURCES).
CheckSources makeCheckSources(const Paths& paths, ToolRunner& tools);

// The macOS sources: the macOS tools and folders, natively on a Mac or
// against recorded outputs on any POSIX host.
CheckSources makeMacosCheckSources(const Paths& paths, ToolRunner& tools);

// The Linux sources (built on Linux only).
CheckSources makeLinuxCheckSources(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
