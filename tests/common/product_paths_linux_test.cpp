#include "common/product_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/user_folders.h"
#include "support/scoped_environment.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(LinuxUserFoldersTest, FollowTheXdgVariables) {
  const test::ScopedEnvironment home("HOME", "/home/alex");
  const test::ScopedEnvironment data("XDG_DATA_HOME", "/srv/alex/data");
  const test::ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/alex/config");
  const test::ScopedEnvironment state("XDG_STATE_HOME", "/srv/alex/state");

  const auto folders = currentUserFolders();
  EXPECT_EQ(folders.home, fs::path("/home/alex"));
  EXPECT_EQ(folders.latestReportFile(), fs::path("/srv/alex/data/VESK Monitoring/latest-report.json"));
  EXPECT_EQ(folders.pendingReportsFolder(), fs::path("/srv/alex/data/VESK Monitoring/pending-reports"));
  EXPECT_EQ(folders.enrollmentFile(), fs::path("/srv/alex/data/VESK Monitoring/enrollment.json"));
  EXPECT_EQ(folders.preferencesFile(), fs::path("/srv/alex/config/VeskMonitoring/preferences.json"));
  EXPECT_EQ(folders.agentStateFile(), fs::path("/srv/alex/state/VeskMonitoringAgent/state.json"));
  EXPECT_EQ(folders.autostartEntry(), fs::path("/srv/alex/config/autostart/kelmora.monitoring.menu-bar.desktop"));
}

TEST(LinuxUserFoldersTest, FallBackBelowHomeWhenUnsetOrRelative) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"unset", std::nullopt},
      // The XDG rules ignore relative values.
      {"relative", "relative/folder"},
      {"empty", ""},
  };
  const test::ScopedEnvironment home("HOME", "/home/alex");
  for (const auto& c : cases) {
    const test::ScopedEnvironment data("XDG_DATA_HOME", c.value);
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", c.value);
    const test::ScopedEnvironment state("XDG_STATE_HOME", c.value);
    const auto folders = currentUserFolders();
    EXPECT_EQ(folders.home, fs::path("/home/alex")) << c.name;
    EXPECT_EQ(folders.dataFolder(), fs::path("/home/alex/.local/share/VESK Monitoring")) << c.name;
    EXPECT_EQ(folders.preferencesFile(), fs::path("/home/alex/.config/VeskMonitoring/preferences.json"))
        << c.name;
    EXPECT_EQ(folders.agentStateFile(), fs::path("/home/alex/.local/state/VeskMonitoringAgent/state.json"))
        << c.name;
    EXPECT_EQ(folders.autostartEntry(), fs::path("/home/alex/.config/autostart/kelmora.monitoring.menu-bar.desktop"))
        << c.name;
  }
}

TEST(LinuxUserFoldersTest, HomeComesFromTheUserDatabaseWhenHomeIsNotAbsolute) {
  const test::ScopedEnvironment home("HOME", "not/absolute");
  const auto folder = homeFolder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_NE(folder, fs::path("not/absolute"));
}

}  // namespace
}  // namespace vesk
