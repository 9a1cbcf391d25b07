/*
 * Builds the application's shared parts through a chain of constructors, each filling in one
 * default, that ends in the one taking both HTTP options and settings.
 */
#include "app/app_deps.h"

#include <filesystem>
#include <utility>

#include "common/build_settings.h"
#include "common/product_paths.h"

namespace vesk {
namespace {

// The one place the application decides where its preferences live.
std::filesystem::path preferencesFile() { return currentUserFolders().preferencesFile(); }

}  // namespace

AppBuildSettings AppDeps::builtInSettings() {
  return {.reportingUrl = build::kReportingUrl,
          .updateFeedUrl = build::kUpdateFeedUrl,
          .websiteUrl = build::kWebsiteUrl,
          .supportEmail = build::kSupportEmail,
          .productVersion = build::kProductVersion};
}

AppDeps::AppDeps() : AppDeps(HttpClient::Options{}) {}

AppDeps::AppDeps(HttpClient::Options http) : AppDeps(std::move(http), builtInSettings()) {}

// Members are built in the header's declaration order, so reportEnvironment_ must stay declared
// after the parts it is given. It reads settings_, not the parameter, which has been moved from by
// then.
AppDeps::AppDeps(HttpClient::Options http, AppBuildSettings settings)
    : settings_(std::move(settings)),
      keychain_(makeUserKeychain()),
      preferences_(preferencesFile()),
      http_(std::move(http)),
      reportEnvironment_{http_, clock_, random_, sleeper_, settings_.reportingUrl} {}

}  // namespace vesk
