#pragma once

#include <memory>

#include "agent/check_sources.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The real locations and sources of the platform this build targets
// (VESK_CHECK_SOURCES).
Paths defaultPaths();
CheckSources makeCheckSources(const Paths& paths, ToolRunner& tools);

// The macOS sources: the macOS tools and folders, natively on a Mac or
// against recorded outputs on any POSIX host.
Paths macosDefaultPaths();
CheckSources makeMacosCheckSources(const Paths& paths, ToolRunner& tools);

// The Linux sources (built on Linux only).
Paths linuxDefaultPaths();
CheckSources makeLinuxCheckSources(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
