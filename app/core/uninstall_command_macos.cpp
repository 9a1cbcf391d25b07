#include "app/core/uninstall_command_macos.h"

#include <string_view>

#include "common/utf8.h"

namespace vesk {
namespace {

// updater/package_rules.h names the same receipt; the application does not
// link the updater.
constexpr std::string_view kPackageIdentifier = "kelmora.monitoring.pkg";
constexpr std::string_view kUpdaterExecutable = "VeskMonitoringUpdater";

// The osascript's answers.
constexpr std::string_view kRemoved = "removed";
constexpr std::string_view kCancelled = "cancelled";

// No fixed path holds a quote, so single quotes are enough; the script
// embeds the line in a double-quoted AppleScript string without escaping,
// which also relies on no path holding a double quote or a backslash.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string macosRemovalCommandLine(const SystemLocations& system, std::uint32_t userId) {
  const std::string updater = quoted(system.updaterFolder() / kUpdaterExecutable);
  const std::string commands[] = {
      // Skipped when the updater is already gone.
      "(if [ -x " + updater + " ]; then " + updater + " --remove-updater; fi)",
      "/bin/rm -f " + quoted(system.menuBarPropertyList()),
      // The job may not be loaded; that is no failure.
      "(/bin/launchctl bootout 'gui/" + std::to_string(userId) + "/" + std::string(product::kMenuBarLabel) +
          "' >/dev/null 2>&1 || :)",
      "/bin/rm -rf " + quoted(system.applicationBundle()),
      "(/usr/sbin/pkgutil --forget '" + std::string(kPackageIdentifier) + "' >/dev/null 2>&1 || :)",
  };
  std::string line;
  for (const auto& command : commands) {
    if (!line.empty()) line += " && ";
    line += command;
  }
  return line;
}

// Error -128 is the user cancelling the administrator prompt; any other
// error ends osascript with a non-zero status.
std::string macosRemovalScript(const SystemLocations& system, std::uint32_t userId) {
  return "try\n    do shell script \"" + macosRemovalCommandLine(system, userId) +
         "\" with administrator privileges\n    return \"removed\"\non error number -128\n"
         "    return \"cancelled\"\nend try";
}

RemovalPlan macosRemovalPlan(const SystemLocations& system, std::uint32_t userId) {
  return {.command = {.program = "/usr/bin/osascript", .arguments = {"-e", macosRemovalScript(system, userId)}},
          .readExit = readMacosRemovalExit};
}

RemovalOutcome readMacosRemovalExit(const RemovalExit& exit) {
  if (exit.exitStatus != 0) return RemovalOutcome::failed;
  const std::string text = sanitizeUtf8(exit.output);
  const std::string_view answer = trimUnicodeWhitespace(text);
  if (answer == kRemoved) return RemovalOutcome::removed;
  if (answer == kCancelled) return RemovalOutcome::cancelled;
  return RemovalOutcome::failed;
}

}  // namespace vesk
