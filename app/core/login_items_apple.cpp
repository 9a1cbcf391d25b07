// The application's own login item in ServiceManagement
// (SMAppService.mainAppService), which older versions registered. Built as
// Objective-C++ (app/core/CMakeLists.txt).
#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include "app/core/login_items.h"

namespace vesk {
namespace {

// Holds no state of its own: both methods ask the service's shared object afresh, so a status is
// only as current as the call that read it.
class MainAppLoginItem final : public LoginItems {
 public:
  LoginItemStatus status() override {
    if (@available(macOS 13.0, *)) {
      switch (SMAppService.mainAppService.status) {
        case SMAppServiceStatusNotRegistered:
          return LoginItemStatus::notRegistered;
        case SMAppServiceStatusEnabled:
          return LoginItemStatus::enabled;
        case SMAppServiceStatusRequiresApproval:
          return LoginItemStatus::requiresApproval;
        case SMAppServiceStatusNotFound:
          // Leaves the switch for the return below, which also answers for a status value that
          // none of these cases lists.
          break;
      }
    }
    // Before macOS 13 no version could have registered one.
    return LoginItemStatus::notFound;
  }

  Expected<void, std::string> unregister() override {
    if (@available(macOS 13.0, *)) {
      NSError* error = nil;
      if ([SMAppService.mainAppService unregisterAndReturnError:&error]) return {};
      // A message to nil yields null in Objective-C, so a failure that sets no error ends as an
      // empty description here, where building a std::string from null would be undefined.
      const char* description = error.localizedDescription.UTF8String;
      return unexpected(std::string(description != nullptr ? description : ""));
    }
    // With no such service there is nothing to remove, so this counts as success.
    return {};
  }
};

}  // namespace

std::unique_ptr<LoginItems> makeOwnLoginItem(const UserFolders&) { return std::make_unique<MainAppLoginItem>(); }

std::filesystem::path systemLoginStartFile(const SystemLocations& system) { return system.menuBarPropertyList(); }

std::filesystem::path installedApplicationLocation(const SystemLocations& system) {
  return system.applicationBundle();
}

}  // namespace vesk
