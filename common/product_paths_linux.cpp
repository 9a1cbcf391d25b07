// On Linux the per-user folders follow the XDG base-directory variables.
#include "common/product_paths.h"
#include "common/user_folders.h"

namespace vesk {

UserFolders currentUserFolders() {
  UserFolders folders;
  folders.home = homeFolder();
  folders.applicationSupport = xdgFolder("XDG_DATA_HOME", folders.home / ".local" / "share");
  folders.preferences = xdgFolder("XDG_CONFIG_HOME", folders.home / ".config");
  folders.agentState = xdgFolder("XDG_STATE_HOME", folders.home / ".local" / "state");
  return folders;
}

}  // namespace vesk
