// The uninstaller as the Linux desktop runs it: pkexec's answer decides, and
// the per-user autostart entry an older version wrote goes with the package.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/uninstaller.h"
#include "app/reporting/identity_store.h"
#include "tests/app/core/fake_uninstall_seams.h"
#include "tests/support/memory_keychain.h"
#include "tests/support/test_support.h"

namespace vesk {
namespace {

// One uninstall on real files in a temporary folder, with fake sheets, process and keychain.
// Member order matters: the paths need folder, loginItem needs user, and uninstaller is handed the
// objects above it, so it comes last and is destroyed first.
struct LinuxUninstall {
  LinuxUninstall() {
    // The constructor body runs after the members are built, so the identity and both files appear
    // once the uninstaller already exists.
    keychain.items[test::MemoryKeychain::keyOf(deviceQuery())] = "{}";
    test::writeFile(user.autostartEntry(), "[Desktop Entry]\n");
    test::writeFile(user.latestReportFile(), "{}");
  }

  test::TemporaryFolder folder;
  SystemLocations system{folder.path() / "root"};
  UserFolders user{.home = folder.path() / "home",
                   .applicationSupport = folder.path() / "home/.local/share",
                   .preferences = folder.path() / "home/.config",
                   .agentState = folder.path() / "home/.local/state"};
  // This is the platform's own login item, not a fake, so the test can watch the autostart file
  // really disappear.
  std::unique_ptr<LoginItems> loginItem = makeOwnLoginItem(user);
  test::FakeAlertSheets sheets;
  test::FakeRemovalProcess process;
  test::MemoryKeychain keychain;
  int terminated = 0;
  // The running location equals the installed one under the same root; otherwise the uninstaller
  // would take this for a development build and refuse.
  Uninstaller uninstaller{{.sheets = sheets,
                           .process = process,
                           .keychain = keychain,
                           .loginItem = *loginItem,
                           .runningLocation = installedApplicationLocation(system),
                           .system = system,
                           .plan = platformRemovalPlan(system, 1000),
                           .otherWorkRunning = [] { return false; },
                           .setUninstallRunning = [](bool) {},
                           .terminate = [this] { ++terminated; },
                           .log = [](std::string) {}}};
};

// A dismissed or unauthorised prompt ends quietly with just the confirmation, while a real failure
// adds a second sheet.
TEST(UninstallerLinuxTest, PkexecStatusDecidesWhatHappens) {
  struct Case {
    const char* why;
    std::optional<int> status;
    bool removed;
    std::size_t sheets;  // the confirmation and any failure
  } const cases[] = {
      {"helper succeeded", 0, true, 1},
      {"dialog dismissed", 126, false, 1},
      {"not authorised", 127, false, 1},
      {"helper failed", 1, false, 2},
      {"pkexec missing", std::nullopt, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh set for each row keeps files, counts and sheets from carrying over.
    LinuxUninstall run;
    run.uninstaller.confirmUninstall();
    // Index 1 is the uninstall button; 0 would be Cancel.
    run.sheets.choose(1);
    // The assertion stops the test here if nothing started, before started[0] is read.
    ASSERT_EQ(run.process.started.size(), 1u);
    EXPECT_EQ(run.process.started[0].program, "/usr/bin/pkexec");
    run.process.finish({c.status, ""});
    // Autostart entry, identity and termination change together: all three on status 0, none
    // otherwise.
    EXPECT_EQ(std::filesystem::exists(run.user.autostartEntry()), !c.removed);
    EXPECT_EQ(run.keychain.items.empty(), c.removed);
    EXPECT_EQ(run.terminated, c.removed ? 1 : 0);
    EXPECT_EQ(run.sheets.shown.size(), c.sheets);
    // The user's data stays in every case.
    EXPECT_TRUE(std::filesystem::exists(run.user.latestReportFile()));
  }
}

}  // namespace
}  // namespace vesk
