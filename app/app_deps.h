#pragma once

#include <memory>
#include <string>

#include "app/reporting/http_client.h"
#include "app/reporting/keychain.h"
#include "app/reporting/preferences_store.h"
#include "app/reporting/report_environment.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/sleeper.h"

namespace vesk {

// What the application takes from the build.
struct AppBuildSettings {
  std::string reportingUrl;   // base URL of e-mail enrolment
  std::string updateFeedUrl;  // base URL of the manual update check
  std::string websiteUrl;
  std::string supportEmail;
  std::string productVersion;
};

// The application's composition root: builds the real parts once, owns
// them, and hands components references. It must outlive every task that
// uses it, so the application stops and joins its tasks before letting it go.
class AppDeps {
 public:
  // The real keychain, preferences file, HTTP client with the shipped
  // settings, clock, random source and sleeper, and this build's settings.
  AppDeps();
  // The same with an HTTP client of other options: a test program's trusts
  // its own CA.
  explicit AppDeps(HttpClient::Options http);
  // The same with other build settings: a test program's reporting server
  // is its own.
  AppDeps(HttpClient::Options http, AppBuildSettings settings);
  AppDeps(const AppDeps&) = delete;
  AppDeps& operator=(const AppDeps&) = delete;

  // What this build was configured with.
  static AppBuildSettings builtInSettings();

  const AppBuildSettings& settings() const { return settings_; }
  Keychain& keychain() { return *keychain_; }
  StringPreferences& preferences() { return preferences_; }
  HttpClient& http() { return http_; }
  const Clock& clock() const { return clock_; }
  RandomSource& random() { return random_; }
  Sleeper& sleeper() { return sleeper_; }

  // The reporting client's view of the parts above.
  const ReportEnvironment& reportEnvironment() const { return reportEnvironment_; }

 private:
  AppBuildSettings settings_;
  std::unique_ptr<Keychain> keychain_;
  FilePreferencesStore preferences_;
  HttpClient http_;
  SystemClock clock_;
  SystemRandom random_;
  SteadySleeper sleeper_;
  ReportEnvironment reportEnvironment_;
};

}  // namespace vesk
