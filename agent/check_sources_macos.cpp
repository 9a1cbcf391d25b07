// The agent's macOS sources: the macOS tools and folders (natively on a Mac,
// or against recorded outputs on any POSIX host).
#include "agent/computer_name_macos.h"
#include "agent/inventory_macos.h"
#include "agent/macos_system.h"
#include "agent/platform.h"
#include "agent/user_folders.h"

namespace vesk {

Paths macosDefaultPaths() {
  Paths paths;
  paths.home = homeFolder();
  paths.applicationSupport = paths.home / "Library" / "Application Support";
  paths.stateHome = paths.home / "Library" / "Preferences";
  return paths;
}

CheckSources makeMacosCheckSources(const Paths& paths, ToolRunner& tools) {
  std::shared_ptr<MacosSystem> system = makeMacosSystem(paths, tools);
  CheckSources sources;
  sources.inventory = std::make_unique<MacosInventorySource>(paths, tools, *system);
  sources.computerNames = std::make_unique<MacosComputerNameSource>(*system);
  sources.support = system;
  return sources;
}

}  // namespace vesk
