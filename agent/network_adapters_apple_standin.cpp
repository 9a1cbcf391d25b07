// Stand-in for SystemConfiguration's interface list when the macOS sources
// run on another POSIX host: the hardware ports as networksetup prints them.
#include "agent/network_adapters.h"
#include "agent/tool_output.h"
#include "agent/tool_paths.h"

namespace vesk {

std::vector<MacNetworkInterface> systemNetworkInterfaces(const Paths& paths, ToolRunner& tools) {
  const auto output = toolOutput(tools, paths.tool(tools::kNetworksetup).string(), {"-listallhardwareports"});
  if (!output) return {};
  return parseHardwarePorts(*output);
}

}  // namespace vesk
