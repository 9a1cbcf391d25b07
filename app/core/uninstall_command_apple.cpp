// On macOS the removal is an administrator AppleScript run by osascript.
#include "app/core/uninstall_command.h"
#include "app/core/uninstall_command_macos.h"

namespace vesk {

RemovalPlan platformRemovalPlan(const SystemLocations& system, std::uint32_t realUserId) {
  return macosRemovalPlan(system, realUserId);
}

}  // namespace vesk
