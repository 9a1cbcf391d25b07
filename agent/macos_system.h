#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent/kernel_parameters.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The native macOS facilities the inventory and the computer name rely on.
// On a Mac they are the system frameworks and kernel interfaces; on another
// POSIX host the same facts come from the macOS tools at their usual paths.
class MacosSystem {
 public:
  virtual ~MacosSystem() = default;
  // The user-visible computer name (SystemConfiguration).
  virtual std::optional<std::string> computerName() = 0;
  // "IOPlatformSerialNumber" of the platform expert device, when not empty.
  virtual std::optional<std::string> platformSerialNumber() = 0;
  // Named kernel parameters, for sysctlString.
  virtual const KernelParameters& kernel() const = 0;
  // "hw.memsize".
  virtual std::optional<std::uint64_t> physicalMemoryBytes() = 0;
  // The seconds of "kern.boottime".
  virtual std::optional<std::int64_t> bootTimeSeconds() = 0;
};

// The native implementation on Apple platforms, the tool-based stand-in
// elsewhere; `tools` must outlive the result.
std::unique_ptr<MacosSystem> makeMacosSystem(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
