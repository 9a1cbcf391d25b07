#include "app/app_deps.h"

#include <gtest/gtest.h>

#include "support/https_test_server.h"

namespace vesk {
namespace {

TEST(AppDepsTest, ReportEnvironmentRefersToTheOwnedParts) {
  AppDeps deps;
  const ReportEnvironment& environment = deps.reportEnvironment();
  EXPECT_EQ(&environment.http, &deps.http());
  EXPECT_EQ(&environment.clock, &deps.clock());
  EXPECT_EQ(&environment.random, &deps.random());
  EXPECT_EQ(&environment.sleeper, &deps.sleeper());
  EXPECT_EQ(environment.reportingBaseUrl, deps.settings().reportingUrl);
  // Handed out again, it is the same view, not a new set of parts.
  EXPECT_EQ(&deps.reportEnvironment(), &environment);
}

TEST(AppDepsTest, GivenSettingsReplaceTheBuiltInOnes) {
  auto settings = AppDeps::builtInSettings();
  settings.reportingUrl = "https://127.0.0.1:9/";
  AppDeps deps(HttpClient::Options{}, settings);
  EXPECT_EQ(deps.settings().reportingUrl, "https://127.0.0.1:9/");
  EXPECT_EQ(deps.reportEnvironment().reportingBaseUrl, "https://127.0.0.1:9/");
  EXPECT_EQ(deps.settings().updateFeedUrl, AppDeps::builtInSettings().updateFeedUrl);
}

TEST(AppDepsTest, HttpClientTrustsTheSystemStoreOnly) {
  test::HttpsTestServer server;
  server.setRoute("/x", {});
  AppDeps deps;
  // The test CA is not in the system store, so the handshake fails.
  const auto answer = deps.http().post(server.url("/x"), "{}", {});
  ASSERT_FALSE(answer);
  const auto* error = std::get_if<PlatformError>(&answer.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, PlatformError::Kind::transport);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vesk
