#include "common/product_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/user_folders.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for a test and restores it after.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(LinuxUserFoldersTest, FollowTheXdgVariables) {
  const EnvironmentVariable home("HOME", "/home/alex");
  const EnvironmentVariable data("XDG_DATA_HOME", "/srv/alex/data");
  const EnvironmentVariable config("XDG_CONFIG_HOME", "/srv/alex/config");
  const EnvironmentVariable state("XDG_STATE_HOME", "/srv/alex/state");

  const auto folders = currentUserFolders();
  EXPECT_EQ(folders.home, fs::path("/home/alex"));
  EXPECT_EQ(folders.latestReportFile(), fs::path("/srv/alex/data/VESK Monitoring/latest-report.json"));
  EXPECT_EQ(folders.pendingReportsFolder(), fs::path("/srv/alex/data/VESK Monitoring/pending-reports"));
  EXPECT_EQ(folders.enrollmentFile(), fs::path("/srv/alex/data/VESK Monitoring/enrollment.json"));
  EXPECT_EQ(folders.preferencesFile(), fs::path("/srv/alex/config/VeskMonitoring/preferences.json"));
  EXPECT_EQ(folders.agentStateFile(), fs::path("/srv/alex/state/VeskMonitoringAgent/state.json"));
}

TEST(LinuxUserFoldersTest, FallBackBelowHomeWhenUnsetOrRelative) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"unset", nullptr},
      // The XDG rules ignore relative values.
      {"relative", "relative/folder"},
      {"empty", ""},
  };
  const EnvironmentVariable home("HOME", "/home/alex");
  for (const auto& c : cases) {
    const EnvironmentVariable data("XDG_DATA_HOME", c.value);
    const EnvironmentVariable config("XDG_CONFIG_HOME", c.value);
    const EnvironmentVariable state("XDG_STATE_HOME", c.value);
    const auto folders = currentUserFolders();
    EXPECT_EQ(folders.home, fs::path("/home/alex")) << c.name;
    EXPECT_EQ(folders.dataFolder(), fs::path("/home/alex/.local/share/VESK Monitoring")) << c.name;
    EXPECT_EQ(folders.preferencesFile(), fs::path("/home/alex/.config/VeskMonitoring/preferences.json"))
        << c.name;
    EXPECT_EQ(folders.agentStateFile(), fs::path("/home/alex/.local/state/VeskMonitoringAgent/state.json"))
        << c.name;
  }
}

TEST(LinuxUserFoldersTest, HomeComesFromTheUserDatabaseWhenHomeIsNotAbsolute) {
  const EnvironmentVariable home("HOME", "not/absolute");
  const auto folder = homeFolder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_NE(folder, fs::path("not/absolute"));
}

}  // namespace
}  // namespace vesk
