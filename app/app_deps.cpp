#include "app/app_deps.h"

#include <filesystem>

#include "app/reporting/user_folders.h"
#include "common/build_settings.h"

namespace vesk {
namespace {

AppBuildSettings builtInSettings() {
  return {.reportingUrl = build::kReportingUrl,
          .updateFeedUrl = build::kUpdateFeedUrl,
          .websiteUrl = build::kWebsiteUrl,
          .supportEmail = build::kSupportEmail,
          .productVersion = build::kProductVersion};
}

// The one place the application decides where its preferences live.
std::filesystem::path preferencesFile() { return defaultPreferencesFile(currentUserFolders()); }

}  // namespace

AppDeps::AppDeps()
    : settings_(builtInSettings()),
      keychain_(makeUserKeychain()),
      preferences_(preferencesFile()),
      reportEnvironment_{http_, clock_, random_, sleeper_, settings_.reportingUrl} {}

}  // namespace vesk
