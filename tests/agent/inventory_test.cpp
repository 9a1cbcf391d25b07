#include "agent/inventory.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono;

TEST(OsVersionCheck, NamesSystemAndAlwaysCarriesPatch) {
  const Check withBuild = osVersionCheck({"macOS", threePartVersion(14, 5, 0), "23F79"});
  EXPECT_EQ(withBuild, (Check{"os.version", "ok", "macOS 14.5.0", {{"version", "14.5.0"}, {"build", "23F79"}}}));

  // The build tool missing: still "ok", without a build.
  const Check noBuild = osVersionCheck({"Debian GNU/Linux", "12.0.0", std::nullopt});
  EXPECT_EQ(noBuild, (Check{"os.version", "ok", "Debian GNU/Linux 12.0.0", {{"version", "12.0.0"}}}));

  // A distribution's own digits stay as written.
  EXPECT_EQ(osVersionCheck({"Ubuntu", "24.04.0", "6.8.0-31-generic"}),
            (Check{"os.version", "ok", "Ubuntu 24.04.0", {{"version", "24.04.0"}, {"build", "6.8.0-31-generic"}}}));

  // No version stated (a rolling release): the name alone, no version metric,
  // the kernel still the build.
  EXPECT_EQ(osVersionCheck({"Arch Linux", std::nullopt, "6.9.3-arch1-1"}),
            (Check{"os.version", "ok", "Arch Linux", {{"build", "6.9.3-arch1-1"}}}));
}

TEST(HardwareInventoryCheck, OverviewChipReplacesKernelProcessor) {
  HardwareFacts facts;
  facts.memoryBytes = 17179869184ull;
  facts.modelIdentifier = "MacBookPro18,3";
  facts.processor = "Apple processor";
  facts.overview = {{"machine_name", "MacBook Pro"}, {"chip_type", "Apple M1 Pro"}, {"cpu_type", "x"}};
  facts.serialNumber = "C02ABCDEF";
  const Check check = hardwareInventoryCheck(facts, "arm64", std::string("1.2.0"));
  EXPECT_EQ(check, (Check{"hardware.inventory", "ok", "Hardware information collected",
                          {{"architecture", "arm64"},
                           {"memoryBytes", "17179869184"},
                           {"modelIdentifier", "MacBookPro18,3"},
                           {"processor", "Apple M1 Pro"},
                           {"modelName", "MacBook Pro"},
                           {"appVersion", "1.2.0"},
                           {"serialNumber", "C02ABCDEF"}}}));
}

TEST(HardwareInventoryCheck, IntelWithoutChipKeepsKernelProcessorAndOmitsWhatIsMissing) {
  HardwareFacts facts;
  facts.processor = "Intel(R) Core(TM) i7-8569U CPU @ 2.80GHz";
  const Check check = hardwareInventoryCheck(facts, "x86_64", std::nullopt);
  EXPECT_EQ(check.status, "ok");
  EXPECT_EQ(check.metrics, (std::map<std::string, std::string>{
                               {"architecture", "x86_64"},
                               {"processor", "Intel(R) Core(TM) i7-8569U CPU @ 2.80GHz"}}));
}

TEST(UptimeCheck, Outcomes) {
  const auto now = system_clock::time_point{seconds{1'700'000'000}} + milliseconds{900};
  struct Case {
    std::optional<std::int64_t> boot;
    const char* status;
    const char* summary;
    const char* uptimeSeconds;  // nullptr: no metric
  } cases[] = {
      {1'700'000'000 - 45, "ok", "Uptime: under a minute", "45"},  // fraction dropped
      {1'700'000'000 - (3 * 86400 + 4 * 3600 + 5 * 60), "ok", "Uptime: 3d 4h", "273900"},
      {std::nullopt, "unknown", "Uptime unavailable", nullptr},  // unreadable
      {0, "unknown", "Uptime unavailable", nullptr},             // seconds below 1
      {1'700'000'100, "unknown", "Uptime unavailable", nullptr},  // boot in the future
  };
  for (const auto& c : cases) {
    const Check check = uptimeCheck(c.boot, now);
    EXPECT_EQ(check.id, "system.uptime");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.summary, c.summary);
    if (c.uptimeSeconds) {
      EXPECT_EQ(check.metrics, (std::map<std::string, std::string>{{"uptimeSeconds", c.uptimeSeconds}}));
    } else {
      EXPECT_TRUE(check.metrics.empty());
    }
  }
}

TEST(FormatUptime, LargestUnitsFirstAtMostTwo) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "under a minute"},
      {59.9, "under a minute"},
      {60, "1m"},
      {3600, "1h"},                        // zero minutes left out
      {2 * 3600 + 5 * 60 + 59, "2h 5m"},   // seconds never shown
      {86400 + 59 * 60, "1d"},             // only the next unit after days may follow
      {3 * 86400 + 4 * 3600 + 59 * 60, "3d 4h"},
      {400 * 86400.0, "400d"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatUptime(c.seconds), c.text) << c.seconds;
}

TEST(ConsoleUserCheck, NobodyUnlessAnAccountOtherThanRootOwnsTheConsole) {
  const Check signedIn = consoleUserCheck({501, "alice"});
  EXPECT_EQ(signedIn, (Check{"user.console", "ok", "Interactive user: alice", {{"username", "alice"}}}));

  const ConsoleFacts nobody[] = {
      {std::nullopt, std::nullopt},  // owner unreadable
      {0, "root"},                   // login window: the console belongs to root
      {1234, std::nullopt},          // no entry in the user database
  };
  for (const auto& facts : nobody) {
    EXPECT_EQ(consoleUserCheck(facts),
              (Check{"user.console", "unknown", "No interactive user is signed in", {}}));
  }
}

TEST(DayliteVersionCheck, VersionAndOptionalBuild) {
  EXPECT_EQ(dayliteVersionCheck(BundleVersion{"2024.1", "7"}),
            (Check{"daylite.version", "ok", "Daylite 2024.1", {{"version", "2024.1"}, {"build", "7"}}}));
  EXPECT_EQ(dayliteVersionCheck(BundleVersion{"6.5", std::nullopt}),
            (Check{"daylite.version", "ok", "Daylite 6.5", {{"version", "6.5"}}}));
  EXPECT_EQ(dayliteVersionCheck(std::nullopt),
            (Check{"daylite.version", "unknown", "Daylite version unavailable in standard locations", {}}));
}

}  // namespace
}  // namespace vesk
