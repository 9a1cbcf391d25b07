// A daemon killed at any point of an install: the next run must leave the
// previous or the new verified application in place, and nothing behind.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/updater_run.h"
#include "updater_world.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct Interruption {
  const char* name;
  // A stand-in tool kills the daemon while it runs ("codesign#2" is the
  // second codesign call) ...
  std::string toolCall;
  // ... or the daemon stops right after the named step.
  std::string step;
  bool installerFails = false;
};

// Runs the daemon in a child process that is stopped as the row says, and
// reports whether it really was.
bool interruptedRun(test::UpdaterWorld& world, const Interruption& row) {
  if (!row.toolCall.empty()) world.killAt(row.toolCall);
  const pid_t child = ::fork();
  if (child == 0) {
    auto deps = world.deps();
    if (!row.step.empty()) {
      deps.observer = [&](std::string_view step) {
        if (step == row.step) ::_exit(99);
      };
    }
    ::_exit(runUpdater({}, deps));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove(fs::path(world.paths().root).parent_path() / "control" / "kill-at");
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 99);
}

TEST(InstallInterruption, EveryStopPointRecoversToAVerifiedApplication) {
  const Interruption rows[] = {
      {"checking the package signature", "pkgutil", ""},
      {"assessing notarisation", "spctl", ""},
      {"expanding the package", "pkgutil#2", ""},
      {"after the package contents were checked", "", "packageContents"},
      {"verifying the application in place", "codesign", ""},
      {"after the Transaction folder is made", "", "transaction"},
      {"half way through the backup copy", "ditto", ""},
      {"verifying the backup", "codesign#2", ""},
      {"after the install record is written", "", "record"},
      {"inside the installer, old application removed", "installer", ""},
      {"after the installer, before verifying", "", "installer"},
      {"verifying the installed application", "codesign#3", ""},
      {"after verifying, before the clean-up", "", "installedVerified"},
      // A failing installer: the interruption hits the restore.
      {"restore: verifying the backup", "codesign#3", "", true},
      {"restore: failed application set aside", "", "appSetAside", true},
      {"restore: backup moved back", "", "restored", true},
      {"restore: reloading the menu bar", "stat", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::UpdaterWorld world;
    world.publish({.installerFails = row.installerFails});
    ASSERT_TRUE(interruptedRun(world, row));

    auto deps = world.deps();
    const int status = runUpdater({}, deps);

    // The next run finishes the job: the new version when it can be
    // installed, the previous one restored when the installer fails.
    EXPECT_EQ(status, row.installerFails ? kExitFailed : kExitFinished);
    EXPECT_EQ(world.appVersion(), row.installerFails ? "1.0.0" : "1.4.0");
    EXPECT_TRUE(world.appSigned());
    EXPECT_THAT(world.leftovers(), testing::IsEmpty());
  }
}

TEST(InstallInterruption, RecoveryAloneDecidesByTheInstalledApplication) {
  struct Case {
    const char* name;
    Interruption stop;
    std::string expectedVersion;  // right after the next run's recovery
    bool restoreLogged;
  };
  const Case cases[] = {
      {"a stale folder without a record is just removed", {"", "ditto", ""}, "1.0.0", false},
      {"the new version verifies: nothing is restored", {"", "", "installer"}, "1.4.0", false},
      {"half installed: the backup comes back", {"", "installer", ""}, "1.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld world;
    world.publish({});
    ASSERT_TRUE(interruptedRun(world, c.stop));
    ASSERT_TRUE(fs::exists(world.paths().transaction()));
    // Nothing more to install: only the recovery acts.
    world.publish({"1.0.0", "1.0.0", {"1.0.0"}});
    world.server().setRoute("/updates/latest.json", {404, {}, "", {}, {}});

    auto deps = world.deps();
    EXPECT_EQ(runUpdater({}, deps), kExitFinished);
    EXPECT_EQ(world.appVersion(), c.expectedVersion);
    EXPECT_FALSE(fs::exists(world.paths().transaction()));
    const bool restored = !world.log().lines.empty() &&
                          world.log().lines.back() ==
                              updaterLogLine("Restored the previous signed application after an unsuccessful update.");
    EXPECT_EQ(restored, c.restoreLogged);
  }
}

TEST(InstallInterruption, AnUnusableInstallRecordKeepsTheTransaction) {
  test::UpdaterWorld world;
  test::UpdaterWorld::makeFolder(world.paths().state(), 0700);
  test::UpdaterWorld::makeFolder(world.paths().transaction(), 0700);
  test::writeFile(world.paths().installRecord(), R"({"next":"1.4","previous":"1.0.0"})");
  auto deps = world.deps();
  EXPECT_EQ(runUpdater({}, deps), kExitFailed);
  EXPECT_THAT(world.log().lines,
              testing::ElementsAre(updaterLogLine("Update check or installation failed: unsafeState.")));
  EXPECT_TRUE(fs::exists(world.paths().installRecord()));
  EXPECT_THAT(world.server().requests(), testing::IsEmpty());
}

}  // namespace
}  // namespace vesk
