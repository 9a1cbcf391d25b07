#include "app/app_deps.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "common/build_settings.h"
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

TEST(AppDepsTest, CarriesThisBuildsSettings) {
  const AppDeps deps;
  EXPECT_EQ(deps.settings().reportingUrl, build::kReportingUrl);
  EXPECT_EQ(deps.settings().updateFeedUrl, build::kUpdateFeedUrl);
  EXPECT_EQ(deps.settings().websiteUrl, build::kWebsiteUrl);
  EXPECT_EQ(deps.settings().supportEmail, build::kSupportEmail);
  EXPECT_EQ(deps.settings().productVersion, build::kProductVersion);
}

TEST(AppDepsTest, EveryThreadUsesTheOneHttpClient) {
  AppDeps deps;
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<HttpClient*> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        seen[i] = &deps.reportEnvironment().http;
      });
    }
  }
  for (auto* client : seen) EXPECT_EQ(client, &deps.http());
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
