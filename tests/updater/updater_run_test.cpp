// The daemon end to end: stand-in system tools acting on a temporary root,
// a signed feed on a local HTTPS server, the real tool runner and client.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/updater_run.h"
#include "updater_world.h"

namespace vesk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

// Expected messages go through the same formatter as RecordingLog, so tests compare the wording
// and not the line format.
std::string line(std::string_view message) { return updaterLogLine(message); }

class UpdaterRunTest : public testing::Test {
 protected:
  // The log, the recorded tool calls and the temporary root belong to world_, so they build up
  // when one test calls this more than once.
  int run(std::vector<std::string> arguments = {}) {
    auto deps = world_.deps();
    return runUpdater(arguments, deps);
  }
  // An absent file gives nullopt, which keeps "nothing recorded" apart from a recorded empty text.
  std::optional<std::string> highestSeen() const {
    const auto file = world_.paths().highestVersionFile();
    if (!fs::exists(file)) return std::nullopt;
    return test::readFile(file);
  }

  // Built afresh for each test. Tests that loop over cases create a separate world per case, so no
  // state or log lines carry over.
  test::UpdaterWorld world_;
};

TEST_F(UpdaterRunTest, InstallsAnEligibleReleaseAfterEveryCheck) {
  world_.publish({});
  EXPECT_EQ(run(), kExitFinished);

  EXPECT_THAT(world_.log().lines, ElementsAre(line("Installed 1.4.0.")));
  EXPECT_EQ(world_.appVersion(), "1.4.0");
  EXPECT_EQ(highestSeen(), "1.4.0");
  EXPECT_THAT(world_.leftovers(), IsEmpty());

  const auto& paths = world_.paths();
  const std::string package = paths.downloadedPackage().string();
  const std::string app = paths.app().string();
  const std::string requirement = "-R=" + applicationRequirement(test::testSigner());
  const auto calls = world_.calls();
  // Asserted, because the indexing below would read past the end of a shorter list.
  ASSERT_EQ(calls.size(), 8u);
  // The order matters: the package is checked first, then the application in place is verified,
  // copied and the copy verified. Only then does the installer run, so a verified backup exists
  // before the old application is removed.
  EXPECT_EQ(calls[0], "pkgutil --check-signature " + package);
  EXPECT_EQ(calls[1], "spctl --assess --type install --verbose " + package);
  // The inspection folder's name has a suffix the test does not know, so only the start of the
  // call is compared.
  EXPECT_THAT(calls[2], testing::StartsWith("pkgutil --expand " + package + " " + paths.state().string() +
                                            "/Inspection-"));
  EXPECT_EQ(calls[3], "codesign --verify --deep --strict " + requirement + " " + app);
  EXPECT_EQ(calls[4], "ditto " + app + " " + paths.backup().string());
  EXPECT_EQ(calls[5], "codesign --verify --deep --strict " + requirement + " " + paths.backup().string());
  EXPECT_EQ(calls[6], "installer -pkg " + package + " -target /");
  // The same check as calls[3], repeated because the installer has replaced the bundle in between.
  EXPECT_EQ(calls[7], "codesign --verify --deep --strict " + requirement + " " + app);
}

TEST_F(UpdaterRunTest, AStaleDownloadIsRemovedNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& victim)> arrange;
  };
  const Case cases[] = {
      {"a package left by a run that died", [](const auto& at, const auto&) { test::writeFile(at, "stale", 0600); }},
      {"a link to a file elsewhere", [](const auto& at, const auto& victim) { fs::create_symlink(victim, at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld world;
    world.publish({});
    // Mode 0700 is needed here: a State folder open to the group ends a run as unsafeState before
    // it gets to the download.
    test::UpdaterWorld::makeFolder(world.paths().state(), 0700);
    test::TemporaryFolder elsewhere;
    const auto victim = elsewhere / "victim";
    test::writeFile(victim, "not the updater's", 0600);
    c.arrange(world.paths().downloadedPackage(), victim);
    auto deps = world.deps();
    EXPECT_EQ(runUpdater({}, deps), kExitFinished);
    EXPECT_EQ(world.appVersion(), "1.4.0");
    // Had the download been written through the link, this file would now hold the package's
    // bytes.
    EXPECT_EQ(test::readFile(victim), "not the updater's");
    EXPECT_THAT(world.leftovers(), IsEmpty());
  }
}

TEST_F(UpdaterRunTest, QuietOutcomesFinishWithoutALogLine) {
  struct Case {
    const char* name;
    std::function<void(test::UpdaterWorld&)> arrange;
    std::optional<std::string> highestSeen;  // afterwards
  };
  const Case cases[] = {
      {"the offered version is the installed one", [](auto& w) { w.publish({"1.0.0", "1.0.0", {"1.0.0"}}); },
       std::nullopt},
      {"no feed is published (404)", [](auto&) {}, std::nullopt},
      // The offer was recorded before the download failed.
      {"the package answers 404",
       [](auto& w) {
         // The signed feed still names this package. Replacing only the package's route gives a
         // valid offer whose download fails.
         w.publish({});
         w.server().setRoute("/updates/VeskMonitoring-1.4.0.pkg", {404, {}, "", {}, {}});
       },
       "1.4.0"},
      {"an older release after a newer one was seen",
       [](auto& w) {
         // 1.5.0 is above the 1.4.0 on offer, so the run declines the release and leaves the
         // recorded version as it was.
         w.setHighestSeen("1.5.0");
         w.publish({});
       },
       "1.5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld world;
    c.arrange(world);
    auto deps = world.deps();
    EXPECT_EQ(runUpdater({}, deps), kExitFinished);
    EXPECT_THAT(world.log().lines, IsEmpty());
    EXPECT_EQ(world.appVersion(), "1.0.0");
    const auto file = world.paths().highestVersionFile();
    // Read from this case's own world; highestSeen() would look into the fixture's world_ instead.
    EXPECT_EQ(fs::exists(file) ? std::optional(test::readFile(file)) : std::nullopt, c.highestSeen);
    EXPECT_THAT(world.leftovers(), IsEmpty());
  }
}

TEST_F(UpdaterRunTest, AHighestSeenTextWithALineFeedCountsAsAbsent) {
  // Without the line feed this text would block 1.4.0, as in the case above. With it the text does
  // not count as a version, so the release is installed and the file is overwritten with the lower
  // number.
  world_.setHighestSeen("1.5.0\n");
  world_.publish({});
  EXPECT_EQ(run(), kExitFinished);
  EXPECT_EQ(world_.appVersion(), "1.4.0");
  EXPECT_EQ(highestSeen(), "1.4.0");
}

TEST_F(UpdaterRunTest, ReleaseForANewerSystemIsReportedAndEndsTheRun) {
  // Must be set before publish, which copies it into the signed manifest. The world reports macOS
  // 14.4.0, so 15.0.0 is out of reach.
  world_.minimumMacOS = "15.0.0";
  world_.publish({});
  EXPECT_EQ(run(), kExitFinished);
  EXPECT_THAT(world_.log().lines, ElementsAre(line("The offered release requires a newer macOS.")));
  EXPECT_EQ(world_.appVersion(), "1.0.0");
  // An offer this system cannot use is not recorded, unlike one whose download or installation
  // fails later.
  EXPECT_EQ(highestSeen(), std::nullopt);
}

TEST_F(UpdaterRunTest, FailedInstallerRestoresThePreviousApplicationAndReloadsTheMenuBar) {
  world_.publish({.installerFails = true});
  EXPECT_EQ(run(), kExitFailed);

  EXPECT_THAT(world_.log().lines,
              ElementsAre(line("Restored the previous signed application after an unsuccessful update."),
                          line("Update check or installation failed: installFailed.")));
  EXPECT_EQ(world_.appVersion(), "1.0.0");
  EXPECT_TRUE(world_.appSigned());
  // Offered once, so an older release can never follow; the same one is
  // offered again next time.
  EXPECT_EQ(highestSeen(), "1.4.0");
  EXPECT_THAT(world_.leftovers(), IsEmpty());
  const auto calls = world_.calls();
  // Guards the subtractions below: size() is unsigned, so with fewer than three calls size() - 3
  // would wrap to a huge index.
  ASSERT_GE(calls.size(), 3u);
  // The reload makes up the last three calls, in this order: find the console user, unload the
  // agent, load it again.
  EXPECT_EQ(calls[calls.size() - 3], "stat -f %u /dev/console");
  EXPECT_EQ(calls[calls.size() - 2], "launchctl bootout gui/501/kelmora.monitoring.menu-bar");
  EXPECT_EQ(calls[calls.size() - 1],
            "launchctl bootstrap gui/501 " + world_.paths().menuBarPropertyList().string());
}

TEST_F(UpdaterRunTest, InstalledVersionMismatchIsRolledBack) {
  // The manifest and the package's own metadata still say 1.4.0 and only the application inside
  // says 1.3.0, so the mismatch comes to light after the installation.
  world_.publish({.payload = {"1.3.0"}});
  EXPECT_EQ(run(), kExitFailed);
  EXPECT_THAT(world_.log().lines,
              ElementsAre(line("App version mismatch at " + world_.paths().app().string() + ": 1.3.0"),
                          line("Restored the previous signed application after an unsuccessful update."),
                          line("Update check or installation failed: invalidApplication.")));
  EXPECT_EQ(world_.appVersion(), "1.0.0");
  EXPECT_THAT(world_.leftovers(), IsEmpty());
}

TEST_F(UpdaterRunTest, PackageThatFailsItsChecksNeverReachesTheApplication) {
  struct Case {
    const char* name;
    std::function<void(test::UpdaterWorld&)> arrange;
    test::PackageContents package;
    std::string failure;
  };
  const Case cases[] = {
      {"signed but not notarised",
       [](auto& w) { w.setAssessment("Download.pkg: accepted\nsource=Developer ID\n"); }, {}, "invalidPackage"},
      {"signed by another team",
       [](auto& w) { w.setSignatureOutput("    1. Developer ID Installer: Someone Else (ZZZZZZZZZZ)\n"); }, {},
       "invalidPackage"},
      {"the component's version differs", [](auto&) {}, {.packageInfoVersion = "1.4"}, "invalidPackage"},
      {"the application in place is not the maker's",
       [](auto& w) {
         // The old bundle has to go first: writeApp only adds files, so the signature marker of
         // the signed application would otherwise survive.
         fs::remove_all(w.paths().app());
         test::writeApp(w.paths().app(), {.signedByMaker = false});
       },
       {}, "invalidApplication"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld world;
    c.arrange(world);
    world.publish(c.package);
    auto deps = world.deps();
    EXPECT_EQ(runUpdater({}, deps), kExitFailed);
    // Only the last line is compared, since a check may log details of its own before the run
    // reports the failure.
    EXPECT_EQ(world.log().lines.back(), line("Update check or installation failed: " + c.failure + "."));
    EXPECT_EQ(world.appVersion(), "1.0.0");
    EXPECT_THAT(world.leftovers(), IsEmpty());
    // Recorded calls start with the tool's name, so this shows that the installer was not started
    // for a rejected package or application.
    for (const auto& call : world.calls()) EXPECT_THAT(call, testing::Not(testing::StartsWith("installer")));
  }
}

TEST_F(UpdaterRunTest, OnlyRootMayRunAndNothingIsTouchedOtherwise) {
  world_.publish({});
  auto deps = world_.deps();
  deps.effectiveUser = 501;
  EXPECT_EQ(runUpdater({}, deps), kExitFailed);
  EXPECT_THAT(world_.log().lines, ElementsAre(line("The update service must run as root.")));
  // Neither the world nor publish creates State, so its absence shows that the run stopped before
  // setting up its folders.
  EXPECT_FALSE(fs::exists(world_.paths().state()));
  EXPECT_THAT(world_.server().requests(), IsEmpty());
}

TEST_F(UpdaterRunTest, UnsafeFoldersStopTheRunBeforeAnyNetworkAccess) {
  struct Case {
    const char* name;
    std::function<void(const UpdaterPaths&)> arrange;
  };
  const Case cases[] = {
      {"updater folder group-writable", [](const auto& p) { ::chmod(p.directory().c_str(), 0775); }},
      {"product folder world-writable", [](const auto& p) { ::chmod(p.productFolder().c_str(), 0757); }},
      {"State readable by the group",
       [](const auto& p) { test::UpdaterWorld::makeFolder(p.state(), 0750); }},
      {"updater folder owned by another user", [](const auto& p) { ::chown(p.directory().c_str(), 1, 1); }},
      {"State is a link to a safe folder",
       [](const auto& p) {
         // The target has the mode a real State folder needs, so the link itself is the only
         // reason to refuse it.
         test::UpdaterWorld::makeFolder(p.directory() / "Elsewhere", 0700);
         fs::create_directory_symlink("Elsewhere", p.state());
       }},
      {"the lock file is a link",
       [](const auto& p) {
         test::UpdaterWorld::makeFolder(p.state(), 0700);
         test::writeFile(p.state() / "Target", "");
         fs::create_symlink("Target", p.lockFile());
       }},
      {"a Transaction folder with mode 0755",
       [](const auto& p) {
         // State is given its proper mode so that the Transaction folder is the only thing wrong.
         test::UpdaterWorld::makeFolder(p.state(), 0700);
         test::UpdaterWorld::makeFolder(p.transaction(), 0755);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::UpdaterWorld world;
    // A valid release is on offer in every case, so an empty request list means the run stopped
    // early, not that it had nothing to fetch.
    world.publish({});
    c.arrange(world.paths());
    auto deps = world.deps();
    EXPECT_EQ(runUpdater({}, deps), kExitFailed);
    EXPECT_THAT(world.log().lines, ElementsAre(line("Update check or installation failed: unsafeState.")));
    EXPECT_THAT(world.server().requests(), IsEmpty());
    EXPECT_EQ(world.appVersion(), "1.0.0");
  }
}

TEST_F(UpdaterRunTest, ARunThatFindsTheLockTakenLeavesAtOnce) {
  world_.publish({});
  test::UpdaterWorld::makeFolder(world_.paths().state(), 0700);
  // A flock belongs to the open file description, so this lock shuts out the run's own attempt
  // even though both happen in one process.
  const int held = ::open(world_.paths().lockFile().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  // An ordinary run treats a taken lock as a normal end. Removal returns a code of its own, so its
  // caller can tell that nothing was removed.
  EXPECT_EQ(run(), kExitFinished);
  EXPECT_EQ(run({"--remove-updater"}), kExitLockHeld);
  ::close(held);

  EXPECT_THAT(world_.log().lines, IsEmpty());
  EXPECT_THAT(world_.calls(), IsEmpty());
  EXPECT_THAT(world_.server().requests(), IsEmpty());
  EXPECT_TRUE(fs::exists(world_.paths().directory()));
}

TEST_F(UpdaterRunTest, RemovalTakesTheDaemonOutAndDeletesTheUpdaterFolder) {
  for (const bool propertyListPresent : {true, false}) {
    SCOPED_TRACE(propertyListPresent ? "property list present" : "property list already gone");
    test::UpdaterWorld world;
    if (!propertyListPresent) fs::remove(world.paths().daemonPropertyList());
    auto deps = world.deps();
    EXPECT_EQ(runUpdater({"--remove-updater"}, deps), kExitFinished);
    // The daemon is booted out even when its property list is already gone, and this is the only
    // tool call: removal does not reload the menu bar agent.
    EXPECT_THAT(world.calls(), ElementsAre("launchctl bootout system/kelmora.monitoring.updater"));
    EXPECT_FALSE(fs::exists(world.paths().daemonPropertyList()));
    EXPECT_FALSE(fs::exists(world.paths().directory()));
    // Only the updater's own folder goes; the product folder around it and the application stay.
    EXPECT_TRUE(fs::exists(world.paths().productFolder()));
    EXPECT_TRUE(fs::exists(world.paths().app()));
    EXPECT_THAT(world.log().lines, IsEmpty());
  }
}

TEST_F(UpdaterRunTest, RemovalNeedsExactlyTheOneArgument) {
  // Offering the installed version keeps the run short: it reads the feed and has nothing to
  // download.
  world_.publish({"1.0.0", "1.0.0", {"1.0.0"}});
  // With a second argument the call is not taken as a removal and runs as an ordinary update
  // check.
  EXPECT_EQ(run({"--remove-updater", "--force"}), kExitFinished);
  EXPECT_TRUE(fs::exists(world_.paths().directory()));
  // The single request is the one for the feed, which proves that an update check took place.
  EXPECT_EQ(world_.server().requests().size(), 1u);
}

}  // namespace
}  // namespace vesk
