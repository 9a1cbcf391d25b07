#include "updater/service_control.h"

#include <charconv>
#include <filesystem>

#include "common/product_paths.h"
#include "common/text.h"

namespace vesk {

std::optional<std::uint32_t> parseConsoleOwner(std::string_view statOutput) {
  const auto text = trimWhitespace(statOutput);
  std::uint32_t uid = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, uid);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return uid;
}

void ServiceControl::reloadMenuBarService() {
  const auto owner = tools_.run(paths_.tool(updater_tools::kStat), {"-f", "%u", "/dev/console"});
  if (!owner || owner->status != 0) return;
  const auto uid = parseConsoleOwner(owner->output);
  // Nobody at the screen, or the console is root's.
  if (!uid || *uid == 0) return;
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
    if (!std::filesystem::remove(propertyList, error) && error) {
      return unexpected(UpdaterError(PlatformError::fileSystem(propertyList, error)));
    }
  }
  std::filesystem::remove_all(paths_.directory(), error);
  if (error) return unexpected(UpdaterError(PlatformError::fileSystem(paths_.directory(), error)));
  return {};
}

}  // namespace vesk
