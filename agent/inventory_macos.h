#pragma once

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

// The inventory facts of a Mac. `tools` and `system` must outlive the source.
class MacosInventorySource final : public InventorySource {
 public:
  MacosInventorySource(const Paths& paths, ToolRunner& tools, MacosSystem& system);

  OsVersionFacts osVersion() override;
  HardwareFacts hardware() override;
  std::optional<std::int64_t> bootTimeSeconds() override;
  // The owner of /dev/console and that user's account name.
  ConsoleFacts consoleUser() override;

 private:
  Paths paths_;
  ToolRunner& tools_;
  MacosSystem& system_;
};

}  // namespace vesk
