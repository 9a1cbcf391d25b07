/*
 * Checks how ServiceControl turns the owner of /dev/console into launchctl calls, and how it
 * deletes the updater's folder. A scripted runner stands in for the system tools: a test sets its
 * answers, passes it to a ServiceControl, then compares the recorded command lines or the folders
 * left on disk. The parser of the console owner is also called directly at the edges of its range.
 */
#include "updater/service_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/test_support.h"

namespace vesk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Answers stat with a chosen output and records every call.
class ScriptedTools final : public UpdaterToolRunner {
 public:
  UpdaterResult<ToolRun> run(const std::string& executable, const std::vector<std::string>& arguments) override {
    std::string call = executable;
    for (const auto& argument : arguments) call += " " + argument;
    // Recorded before an answer is chosen, so a stat that cannot start still shows up in calls.
    calls.push_back(call);
    if (executable == "/usr/bin/stat") {
      // An error means the tool never started; a tool that ran and failed returns a ToolRun with a
      // nonzero status instead.
      if (!statStarts) return unexpected(UpdaterError(PlatformError{PlatformError::Kind::process, "no stat", {}}));
      return ToolRun{statStatus, statOutput};
    }
    return ToolRun{launchctlStatus, "Boot-out failed: 3: No such process\n"};
  }
  bool statStarts = true;
  int statStatus = 0;
  std::string statOutput;
  int launchctlStatus = 0;
  std::vector<std::string> calls;
};

TEST(ServiceControl, ReloadsTheMenuBarAgentOfTheConsoleUserOnly) {
  struct Case {
    const char* name;
    bool starts;
    int status;
    std::string output;
    bool reloads;
  };
  const Case cases[] = {
      {"a user at the console", true, 0, "501\n", true},
      {"white space around the number", true, 0, " \t501 \n\n", true},
      {"nobody logged in: root owns the console", true, 0, "0\n", false},
      {"stat failed", true, 1, "stat: /dev/console: stat: No such file or directory\n", false},
      {"stat missing", false, 0, "", false},
      {"not a number", true, 0, "501a\n", false},
      {"negative", true, 0, "-501\n", false},
      {"beyond 32 bits", true, 0, "4294967296\n", false},
      {"empty", true, 0, "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTools tools;
    tools.statStarts = c.starts;
    tools.statStatus = c.status;
    tools.statOutput = c.output;
    UpdaterPaths paths;
    ServiceControl(paths, tools).reloadMenuBarService();
    if (c.reloads) {
      EXPECT_THAT(tools.calls,
                  ElementsAre("/usr/bin/stat -f %u /dev/console",
                              "/bin/launchctl bootout gui/501/kelmora.monitoring.menu-bar",
                              "/bin/launchctl bootstrap gui/501 /Library/LaunchAgents/kelmora.monitoring.menu-bar.plist"));
    } else {
      // The whole list is matched, so a single entry also proves that launchctl was not called.
      EXPECT_THAT(tools.calls, ElementsAre("/usr/bin/stat -f %u /dev/console"));
    }
  }
}

TEST(ServiceControl, ParsesTheConsoleOwnerAsAnUnsigned32BitNumber) {
  // 4294967295 is 2^32 - 1, the largest value accepted; the table above refuses the next one up.
  EXPECT_EQ(parseConsoleOwner("4294967295"), 4294967295u);
  EXPECT_EQ(parseConsoleOwner("+5"), std::nullopt);
  EXPECT_EQ(parseConsoleOwner("0x1F5"), std::nullopt);
}

TEST(ServiceControl, RemovalIgnoresAFailedBootout) {
  test::TemporaryFolder folder;
  UpdaterPaths paths;
  paths.root = folder.path();
  ScriptedTools tools;
  tools.launchctlStatus = 113;
  // Also creates the product and updater folders above it, so the checks below have something to
  // find deleted or kept.
  std::filesystem::create_directories(paths.state());
  EXPECT_TRUE(ServiceControl(paths, tools).removeUpdater());
  EXPECT_FALSE(std::filesystem::exists(paths.directory()));
  EXPECT_TRUE(std::filesystem::exists(paths.productFolder()));
}

}  // namespace
}  // namespace vesk
