#pragma once

#include <memory>

#include "agent/computer_name.h"
#include "agent/inventory.h"
#include "agent/paths.h"
#include "agent/tool_runner.h"

namespace vesk {

// The real locations for the user running the agent.
Paths defaultPaths();

// The sources the agent's checks use on the platform this build targets.
struct PlatformSources {
  std::unique_ptr<InventorySource> inventory;
  std::unique_ptr<ComputerNameSource> computerNames;
  std::shared_ptr<void> support;  // objects the sources borrow
};
PlatformSources makePlatformSources(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
