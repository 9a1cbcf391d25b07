// The agent's Linux sources: real facts about the Linux machine it runs on.
#include "agent/computer_name_linux.h"
#include "agent/inventory_linux.h"
#include "agent/platform.h"
#include "agent/user_folders.h"

namespace vesk {

Paths linuxDefaultPaths() {
  Paths paths;
  paths.home = homeFolder();
  paths.applicationSupport = xdgFolder("XDG_DATA_HOME", paths.home / ".local" / "share");
  paths.stateHome = xdgFolder("XDG_STATE_HOME", paths.home / ".local" / "state");
  return paths;
}

CheckSources makeLinuxCheckSources(const Paths& paths, ToolRunner&) {
  CheckSources sources;
  sources.inventory = std::make_unique<LinuxInventorySource>(paths);
  sources.computerNames = std::make_unique<LinuxComputerNameSource>(paths);
  return sources;
}

}  // namespace vesk
