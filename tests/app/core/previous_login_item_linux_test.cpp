// Start-up's clean-up over real files: the package's system-wide autostart
// entry below a temporary root, the user's own entry in a temporary home.
#include "app/core/previous_login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kFailurePrefix = "Could not remove the previous VeskMonitoring login item: ";

struct LoginStartWorld {
  test::TemporaryFolder root;
  SystemLocations system{root / "system"};
  UserFolders user{.home = root / "home",
                   .applicationSupport = root / "home/.local/share",
                   .preferences = root / "home/.config",
                   .agentState = root / "home/.local/state"};
  std::vector<std::string> lines;

  void installSystemEntry() { test::writeFile(system.systemAutostartEntry(), "[Desktop Entry]\n"); }
  void writeUserEntry() { test::writeFile(user.autostartEntry(), "[Desktop Entry]\nExec=/opt/old/VeskMonitoring\n"); }

  // What the application does at start-up, running from `location`.
  void startUp(const fs::path& location) {
    if (systemStartsAtLogin(system)) {
      removePreviousLoginItem(*makeOwnLoginItem(user), location, system,
                              [&](std::string line) { lines.push_back(std::move(line)); });
    }
  }
  void startUpInstalled() { startUp(system.installedApplicationExecutable()); }
};

TEST(PreviousLoginItemLinuxTest, RemovesTheUsersEntryOnlyWhenThePackageStartsTheInstalledApplication) {
  struct Case {
    const char* why;
    bool systemEntry;
    bool userEntry;
    bool installed;
    bool userEntryLeft;
  };
  const Case cases[] = {
      // The system entry starts the application; the user's would replace it.
      {"installed, both entries", true, true, true, false},
      {"development build", true, true, false, true},
      // An older package without the system entry: the user's entry is the only login start.
      {"no system entry", false, true, true, true},
      {"no entry of the user's", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    LoginStartWorld world;
    if (c.systemEntry) world.installSystemEntry();
    if (c.userEntry) world.writeUserEntry();
    world.startUp(c.installed ? world.system.installedApplicationExecutable() : world.root / "build/VeskMonitoring");
    EXPECT_EQ(fs::exists(world.user.autostartEntry()), c.userEntryLeft);
    EXPECT_EQ(fs::exists(world.system.systemAutostartEntry()), c.systemEntry);
    EXPECT_TRUE(world.lines.empty());
  }
}

TEST(PreviousLoginItemLinuxTest, ADanglingLinkIsRemovedToo) {
  LoginStartWorld world;
  world.installSystemEntry();
  fs::create_directories(world.user.autostartEntry().parent_path());
  fs::create_symlink(world.root / "gone.desktop", world.user.autostartEntry());
  world.startUpInstalled();
  EXPECT_FALSE(fs::exists(fs::symlink_status(world.user.autostartEntry())));
  EXPECT_TRUE(world.lines.empty());
}

TEST(PreviousLoginItemLinuxTest, AnEntryThatCannotBeRemovedIsOneLogLine) {
  LoginStartWorld world;
  world.installSystemEntry();
  // A folder with something in it: no user, root included, can remove it as a file.
  test::writeFile(world.user.autostartEntry() / "inside", "");
  world.startUpInstalled();
  EXPECT_EQ(world.lines,
            std::vector<std::string>{kFailurePrefix + std::make_error_code(std::errc::directory_not_empty).message()});
}

TEST(PreviousLoginItemLinuxTest, AReadOnlyAutostartFolderIsOneLogLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  LoginStartWorld world;
  world.installSystemEntry();
  world.writeUserEntry();
  ASSERT_EQ(::chmod(world.user.autostartEntry().parent_path().c_str(), 0500), 0);
  world.startUpInstalled();
  EXPECT_TRUE(fs::exists(world.user.autostartEntry()));
  EXPECT_EQ(world.lines,
            std::vector<std::string>{kFailurePrefix + std::make_error_code(std::errc::permission_denied).message()});
}

}  // namespace
}  // namespace vesk
