// On Linux the package's system-wide XDG autostart entry starts the
// application; an older version wrote a per-user entry of the same name,
// which would take the system entry's place.
#include "app/core/login_items.h"

#include <system_error>
#include <utility>

namespace vesk {
namespace {

class AutostartEntry final : public LoginItems {
 public:
  explicit AutostartEntry(std::filesystem::path file) : file_(std::move(file)) {}

  LoginItemStatus status() override {
    std::error_code error;
    // A dangling link is an entry too: removing it is still the clean-up.
    return std::filesystem::exists(std::filesystem::symlink_status(file_, error)) ? LoginItemStatus::enabled
                                                                                  : LoginItemStatus::notRegistered;
  }

  Expected<void, std::string> unregister() override {
    std::error_code error;
    std::filesystem::remove(file_, error);
    if (error) return unexpected(error.message());
    return {};
  }

 private:
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<LoginItems> makeOwnLoginItem(const UserFolders& user) {
  return std::make_unique<AutostartEntry>(user.autostartEntry());
}

std::filesystem::path systemLoginStartFile(const SystemLocations& system) { return system.systemAutostartEntry(); }

std::filesystem::path installedApplicationLocation(const SystemLocations& system) {
  return system.installedApplicationExecutable();
}

}  // namespace vesk
