#pragma once

#include <vector>

#include "agent/network_macos.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The system's list of network interfaces: SystemConfiguration on a Mac,
// networksetup's hardware ports elsewhere.
std::vector<MacNetworkInterface> systemNetworkInterfaces(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
