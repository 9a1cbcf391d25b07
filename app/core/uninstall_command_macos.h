#pragma once

#include <cstdint>
#include <string>

#include "app/core/uninstall_command.h"

namespace vesk {

// macOS: one shell command line run as root by an AppleScript's
// "do shell script … with administrator privileges", through osascript.
// Plain text, so it is built and tested everywhere.

// The five removal commands joined with " && ": the updater removes itself,
// then the launch agent's property list goes, this user's menu-bar job is
// stopped, the application is deleted and the package receipt forgotten.
std::string macosRemovalCommandLine(const SystemLocations& system, std::uint32_t userId);
// The AppleScript around that line; it returns "removed", or "cancelled"
// when the user cancels the administrator prompt.
std::string macosRemovalScript(const SystemLocations& system, std::uint32_t userId);
RemovalPlan macosRemovalPlan(const SystemLocations& system, std::uint32_t userId);
// Removed or cancelled only on exit status 0 with that word as the whole
// output (white space around it aside).
RemovalOutcome readMacosRemovalExit(const RemovalExit& exit);

}  // namespace vesk
