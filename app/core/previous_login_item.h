#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/core/login_items.h"
#include "common/product_paths.h"

namespace vesk {

// Takes one line for the system log.
using LogLine = std::function<void(std::string)>;

// Whether the package's own login start is installed (the launch agent's
// property list on macOS, the system-wide autostart entry on Linux), so that
// a login item of an older version is left over and only starts the
// application a second time.
bool systemStartsAtLogin(const SystemLocations& system);

// Unregisters the login item an older version registered, when it is enabled
// or awaiting approval; when that fails, `log` gets one line saying why.
// Only the installed application does this: `runningLocation` (the running
// bundle on macOS, the running executable on Linux) must be exactly
// installedApplicationLocation(system), so a development build never touches
// login items. Never fails.
void removePreviousLoginItem(LoginItems& loginItem, const std::filesystem::path& runningLocation,
                             const SystemLocations& system, const LogLine& log);

// The system log: syslog(3), which reaches the journal on Linux and the
// unified log on macOS however the session started the application.
void writeSystemLogLine(std::string line);

}  // namespace vesk
