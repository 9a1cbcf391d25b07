/*
 * Prefixes each updater message and sends it to syslog at notice level.
 */
#include "updater/updater_log.h"

#include <syslog.h>

namespace vesk {

std::string updaterLogLine(std::string_view message) {
  std::string line = "VeskMonitoring Updater: ";
  line += message;
  return line;
}

// openlog may keep this pointer, so the ident must outlive the call; a literal does.
SystemLog::SystemLog() { ::openlog("VeskMonitoringUpdater", LOG_PID, LOG_DAEMON); }

void SystemLog::write(std::string_view message) {
  ::syslog(LOG_NOTICE, "%s", updaterLogLine(message).c_str());
}

}  // namespace vesk
