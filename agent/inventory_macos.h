#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "agent/inventory.h"
#include "agent/macos_system.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// `sw_vers -buildVersion`, trimmed; nothing when the tool failed or printed
// only white space.
std::optional<std::string> osBuildVersion(const Paths& paths, ToolRunner& tools);

// The hardware overview of `system_profiler -json SPHardwareDataType`; empty
// when the tool did not start or exited with a non-zero status.
std::map<std::string, std::string> hardwareOverview(const Paths& paths, ToolRunner& tools);

// Who is signed in at the console, as a user id; nothing when that cannot be
// told.
using ConsoleOwner = std::function<std::optional<std::uint32_t>()>;

// The owner of /dev/console below `paths.root`.
ConsoleOwner consoleDeviceOwner(const Paths& paths);

// The inventory facts of a Mac. `tools` and `system` must outlive the source.
class MacosInventorySource final : public InventorySource {
 public:
  MacosInventorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system, ConsoleOwner consoleOwner);

  OsVersionFacts osVersion() override;
  HardwareFacts hardware() override;
  std::optional<std::int64_t> bootTimeSeconds() override;
  // The console owner and that user's account name.
  ConsoleFacts consoleUser() override;

 private:
  Paths paths_;
  ToolRunner& tools_;
  MacosSystem& system_;
  ConsoleOwner consoleOwner_;
};

}  // namespace vesk
