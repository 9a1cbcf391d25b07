/*
 * Turns a folder tree into a map from relative path to a short description, so that a whole layout
 * can be checked with one comparison. walk() visits the entries and a callback picks which ones
 * stay and how they read; installedFiles() and folderModes() differ only in that callback. The
 * expected trees are written in the same notation, so a change to the description format has to be
 * made in them too.
 */
#include "packaging/installed_tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Drops the file type bits and keeps setuid, setgid and sticky: 0100755 gives "0755", 0104755
// gives "4755".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// An empty result from keep leaves the entry out of the map but does not stop the descent into it.
// Links to folders are not followed.
template <typename Keep>
std::map<std::string, std::string> walk(const fs::path& root, Keep keep) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    if (auto described = keep(entry.path(), info)) found[entry.path().lexically_relative(root).string()] = *described;
  }
  return found;
}

}  // namespace

// Uses lstat, so a link is described by its own target text, even when that target does not exist.
std::optional<std::string> describeEntry(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return "link -> " + fs::read_symlink(path).string();
  if (S_ISDIR(info.st_mode)) return "folder " + octal(info.st_mode);
  return (S_ISREG(info.st_mode) ? "file " : "other ") + octal(info.st_mode);
}

std::map<std::string, std::string> installedFiles(const fs::path& root) {
  return walk(root, [](const fs::path& path, const struct stat& info) -> std::optional<std::string> {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return describeEntry(path);
  });
}

std::map<std::string, std::string> folderModes(const fs::path& root) {
  return walk(root, [](const fs::path&, const struct stat& info) -> std::optional<std::string> {
    if (!S_ISDIR(info.st_mode)) return std::nullopt;
    return octal(info.st_mode);
  });
}

// Keys have no leading slash, matching the relative paths walk() produces. The link's target
// resolves from usr/bin to usr/lib/vesk-monitoring.
std::map<std::string, std::string> debianInstallTree() {
  return {
      {"etc/xdg/autostart/kelmora.monitoring.menu-bar.desktop", "file 0644"},
      {"lib/systemd/system/vesk-monitoring.service", "file 0644"},
      {"usr/bin/vesk-monitoring-agent", "link -> ../lib/vesk-monitoring/VeskMonitoringAgent"},
      {"usr/lib/vesk-monitoring/VeskMonitoring", "file 0755"},
      {"usr/lib/vesk-monitoring/VeskMonitoringAgent", "file 0755"},
      {"usr/lib/vesk-monitoring/uninstall-helper", "file 0755"},
      {"usr/share/applications/vesk-monitoring.desktop", "file 0644"},
      {"usr/share/doc/vesk-monitoring/copyright", "file 0644"},
      {"usr/share/icons/hicolor/scalable/apps/vesk-monitoring.svg", "file 0644"},
      {"usr/share/man/man1/vesk-monitoring-agent.1", "file 0644"},
      {"usr/share/polkit-1/actions/kelmora.monitoring.uninstall.policy", "file 0644"},
  };
}

std::map<std::string, std::string> macosInstallTree() {
  return {
      {"Applications/VeskMonitoring.app/Contents/Info.plist", "file 0644"},
      {"Applications/VeskMonitoring.app/Contents/MacOS/VeskMonitoring", "file 0755"},
      {"Applications/VeskMonitoring.app/Contents/MacOS/VeskMonitoringAgent", "file 0755"},
      {"Applications/VeskMonitoring.app/Contents/Resources/VeskMonitoring.icns", "file 0644"},
      {"Library/Application Support/VeskMonitoring/Updater/VeskMonitoringUpdater", "file 0755"},
      {"Library/LaunchAgents/kelmora.monitoring.menu-bar.plist", "file 0644"},
      {"Library/LaunchDaemons/kelmora.monitoring.updater.plist", "file 0644"},
  };
}

}  // namespace vesk::test
