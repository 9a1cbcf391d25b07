/*
 * Clears away a login item left by an older version and writes lines to the system log.
 * removePreviousLoginItem does not itself ask systemStartsAtLogin.
 */
#include "app/core/previous_login_item.h"

#include <syslog.h>

#include <system_error>

namespace vesk {

bool systemStartsAtLogin(const SystemLocations& system) {
  std::error_code error;
  // An error while looking counts as not installed, and so does a dangling link.
  return std::filesystem::exists(systemLoginStartFile(system), error);
}

void removePreviousLoginItem(LoginItems& loginItem, const std::filesystem::path& runningLocation,
                             const SystemLocations& system, const LogLine& log) {
  // Compares path elements, not files: "/a/./b" does not match "/a/b".
  if (runningLocation != installedApplicationLocation(system)) return;
  const LoginItemStatus status = loginItem.status();
  if (status != LoginItemStatus::enabled && status != LoginItemStatus::requiresApproval) return;
  if (auto removed = loginItem.unregister(); !removed) {
    log("Could not remove the previous VeskMonitoring login item: " + removed.error());
  }
}

// A fixed "%s" format: the line is data and can never act as a format.
void writeSystemLogLine(std::string line) { ::syslog(LOG_WARNING, "%s", line.c_str()); }

}  // namespace vesk
