/*
 * Runs launchctl to restart the menu-bar agent after a restore, or to unload the daemon before its
 * files are deleted. The agent part gives up quietly, while the removal reports file-system
 * errors.
 */
#include "updater/service_control.h"

#include <filesystem>
#include <limits>

#include "common/decimal.h"
#include "common/product_paths.h"
#include "common/text.h"

namespace vesk {

std::optional<std::uint32_t> parseConsoleOwner(std::string_view statOutput) {
  // "501\n" gives 501. The upper bound is applied before the cast, so a larger number is refused
  // rather than cut.
  const auto uid = parseUnsignedDecimal(trimWhitespace(statOutput), std::numeric_limits<std::uint32_t>::max());
  if (!uid) return std::nullopt;
  return static_cast<std::uint32_t>(*uid);
}

void ServiceControl::reloadMenuBarService() {
  const auto owner = tools_.run(paths_.tool(updater_tools::kStat), {"-f", "%u", "/dev/console"});
  if (!owner || owner->status != 0) return;
  const auto uid = parseConsoleOwner(owner->output);
  // Nobody at the screen, or the console is root's.
  if (!uid || *uid == 0) return;
  // For user 501 this is gui/501. The agent is booted out first because launchd does not bootstrap
  // a label already loaded there.
  const std::string domain = "gui/" + std::to_string(*uid);
  const std::string launchctl = paths_.tool(updater_tools::kLaunchctl);
  (void)tools_.run(launchctl, {"bootout", domain + "/" + std::string(product::kMenuBarLabel)});
  (void)tools_.run(launchctl, {"bootstrap", domain, paths_.menuBarPropertyList().string()});
}

UpdaterResult<void> ServiceControl::removeUpdater() {
  // The job may not be loaded: its answer does not matter.
  (void)tools_.run(paths_.tool(updater_tools::kLaunchctl),
                   {"bootout", "system/" + std::string(product::kUpdaterLabel)});

  std::error_code error;
  const auto propertyList = paths_.daemonPropertyList();
  if (std::filesystem::symlink_status(propertyList, error).type() != std::filesystem::file_type::not_found) {
    // A false result without an error means the file went away in between, which counts as done.
    if (!std::filesystem::remove(propertyList, error) && error) {
      return unexpected(UpdaterError(PlatformError::fileSystem(propertyList, error)));
    }
  }
  std::filesystem::remove_all(paths_.directory(), error);
  if (error) return unexpected(UpdaterError(PlatformError::fileSystem(paths_.directory(), error)));
  return {};
}

}  // namespace vesk
