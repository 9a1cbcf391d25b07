/*
 * Derives both Library paths from the home folder, which is therefore filled in first.
 */
#include "app/reporting/user_folders.h"

namespace vesk {

UserFolders currentUserFolders() {
  UserFolders folders;
  folders.home = homeFolder();
  folders.applicationSupport = folders.home / "Library" / "Application Support";
  folders.preferences = folders.home / "Library" / "Preferences";
  return folders;
}

}  // namespace vesk
