/*
 * Gives each XDG variable a fallback under the home folder, which is therefore filled in first.
 */
#include "app/reporting/user_folders.h"

namespace vesk {

UserFolders currentUserFolders() {
  UserFolders folders;
  folders.home = homeFolder();
  folders.applicationSupport = xdgFolder("XDG_DATA_HOME", folders.home / ".local" / "share");
  folders.preferences = xdgFolder("XDG_CONFIG_HOME", folders.home / ".config");
  return folders;
}

}  // namespace vesk
