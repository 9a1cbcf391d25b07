// The macOS layout of the per-user folders: plain path arithmetic, so it is
// built and tested everywhere.
#include "common/product_paths.h"

namespace vesk {

UserFolders macosUserFolders(const std::filesystem::path& home) {
  UserFolders folders;
  folders.home = home;
  folders.applicationSupport = home / "Library" / "Application Support";
  folders.preferences = home / "Library" / "Preferences";
  folders.agentState = folders.preferences;
  return folders;
}

}  // namespace vesk
