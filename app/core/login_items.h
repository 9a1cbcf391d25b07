#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/expected.h"
#include "common/product_paths.h"

namespace vesk {

// The state of the login item that starts this application, as the
// platform's login-item service reports it.
enum class LoginItemStatus {
  notRegistered,
  enabled,
  // Registered, but the user has not approved it yet.
  requiresApproval,
  // The service does not know the application.
  notFound,
};

// The application's own login item, which older versions registered
// themselves; the installed package now starts the application instead.
class LoginItems {
 public:
  virtual ~LoginItems() = default;
  virtual LoginItemStatus status() = 0;
  // On failure, the platform's description of what went wrong.
  virtual Expected<void, std::string> unregister() = 0;
};

// The platform's side of login start, one definition per platform
// (login_items_linux.cpp, login_items_apple.cpp):
//
// the login item an older version registered: ServiceManagement's main-app
// registration on macOS, the per-user XDG autostart entry on Linux;
std::unique_ptr<LoginItems> makeOwnLoginItem(const UserFolders& user);
// the file the package installs so that the system starts the application at
// login: the launch agent's property list on macOS, the system-wide XDG
// autostart entry on Linux;
std::filesystem::path systemLoginStartFile(const SystemLocations& system);
// where the installed application lies, in the form the running program
// names itself: the bundle on macOS, the executable on Linux. Anything else
// is a development build.
std::filesystem::path installedApplicationLocation(const SystemLocations& system);

}  // namespace vesk
