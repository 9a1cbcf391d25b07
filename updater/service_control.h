#pragma once

#include "updater/updater_error.h"
#include "updater/updater_paths.h"
#include "updater/updater_tool_runner.h"

namespace vesk {

// Talks to launchd about the product's two jobs.
class ServiceControl {
 public:
  ServiceControl(const UpdaterPaths& paths, UpdaterToolRunner& tools) : paths_(paths), tools_(tools) {}

  // Restarts the menu-bar agent of the user at the console so a restored
  // application is the one running. Silent: every problem just ends it.
  void reloadMenuBarService();

  // Takes the daemon out of launchd and deletes its property list and the
  // whole updater folder; stops at the first file-system error.
  UpdaterResult<void> removeUpdater();

 private:
  const UpdaterPaths& paths_;
  UpdaterToolRunner& tools_;
};

// The console owner's user id as stat prints it: decimal, white space
// around it allowed, within 32 bits.
std::optional<std::uint32_t> parseConsoleOwner(std::string_view statOutput);

}  // namespace vesk
